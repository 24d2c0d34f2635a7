/*
 * Drives a session from the start checks to the drained stop. Each turn of frameLoop looks for
 * reasons to end, applies the input lines that have arrived, computes a pose from the avatar state
 * and hands it to the render thread. Control messages and playback envelopes write different parts
 * of that one state. The sequence and generation last applied are kept beside it, so that a frame
 * can be stamped with the presentation it shows.
 */
#include "engine/scripts.h"

#include <chrono>
#include <string>
#include <thread>

#include "engine/log_file.h"
#include "engine/refusal_reason.h"
#include "engine/shutdown_signals.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kParentCheckInterval = std::chrono::seconds(1);
constexpr auto kDrainPoll = std::chrono::milliseconds(2);
constexpr auto kDrainLimit = std::chrono::seconds(10);

double secondsSince(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration<double>(now - start).count();
}

}  // namespace

Scripts::Scripts(const PluginExports& plugin, InputReader& input, RenderThread& render,
                 const Options& options, void* texture)
    : plugin_(plugin), input_(input), render_(render), options_(options), texture_(texture) {}

// The drain runs for every way the frame loop ends, a lost GPU included, but not when the host or
// the session was refused, since then no frame was submitted.
Scripts::Ending Scripts::run() {
  if (!runStartChecks()) return Ending::hostRefused;
  if (!configure()) return Ending::failed;
  const Ending ending = frameLoop();
  stopAndDrain();
  return ending;
}

// Only a refused host stops the start. The outcome of the probe is logged and the session goes on
// either way.
bool Scripts::runStartChecks() {
  if (options_.probe) {
    const ProbePaths& p = *options_.probe;
    const bool held = plugin_.isolationProbe(p.denied.c_str(), p.allowed.c_str(), p.report.c_str());
    logLine(held ? "isolation probe: the isolation holds; report " + p.report
                 : "isolation probe: FAILED; report " + p.report);
  }
  if (options_.hostPID) {
    const std::string pid = std::to_string(*options_.hostPID);
    if (!plugin_.watchParent(*options_.hostPID)) {
      logLine("process " + pid + " is not the host application; refusing to render for it");
      return false;
    }
    logLine("watching host process " + pid);
  }
  if (options_.hideWindows) plugin_.hideWindow();
  return true;
}

bool Scripts::configure() {
  const Options& o = options_;
  if (!plugin_.configure(o.sessionDirectory.c_str(), texture_, o.sessionID.c_str(),
                         o.buildID.c_str(), o.flipY ? 1 : 0)) {
    logLine("KobalFramesConfigure refused the session (directory " + o.sessionDirectory + ", " +
            std::to_string(o.width) + "x" + std::to_string(o.height) + ", pixel format " +
            std::to_string(o.pixelFormat) + "): " + refusalReason(o));
    return false;
  }
  logLine("session " + o.sessionID + " configured in " + o.sessionDirectory);
  return true;
}

Scripts::Ending Scripts::frameLoop() {
  const Clock::time_point start = Clock::now();
  Clock::time_point nextFrame = start;
  Clock::time_point nextParentCheck = start + kParentCheckInterval;
  // At 60 frames per second this is about 16.67 ms. Zero is handled apart because it would divide
  // by zero, and it later serves as the mark for running unpaced.
  const auto frameInterval = options_.fps == 0
                                 ? Clock::duration::zero()
                                 : std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(1.0 / options_.fps));
  for (;;) {
    const Clock::time_point now = Clock::now();
    const double seconds = secondsSince(start, now);
    // The signal is checked before the GPU, so when both apply the session ends as stopped and not
    // as a GPU loss.
    if (const int signal = shutdownSignal()) {
      logLine(std::string(signalName(signal)) + " received; stopping");
      return Ending::stopped;
    }
    if (render_.gpuLost()) {
      logLine("the GPU device is lost; stopping");
      return Ending::gpuLost;
    }
    repeats_.flush(seconds);
    if (!applyMessages(seconds)) return Ending::stopped;
    if (options_.hostPID && now >= nextParentCheck) {
      // Counted from now, so a stalled loop makes one check afterwards and not one for every
      // second missed.
      nextParentCheck = now + kParentCheckInterval;
      if (!plugin_.parentAlive()) {
        logLine("the host application is gone; stopping");
        return Ending::stopped;
      }
    }

    // The Submission names the presentation that this very state belongs to.
    const avatar::Pose pose = avatar::makePose(state_, animator_.at(state_, seconds));
    // While nothing is presented the frame carries a null submission: RenderThread still renders
    // it but raises no render event.
    void* submission =
        presented_ ? plugin_.createSubmission(appliedSequence_, appliedGeneration_) : nullptr;
    // This can block until the render thread takes the previous job. With a frame rate of 0 it is
    // the only thing that slows the loop.
    render_.submit(FrameJob{pose, submission});

    if (frameInterval == Clock::duration::zero()) continue;
    // Advancing from the planned time, not the current one, keeps small delays from adding up.
    // With a 20 ms interval and a frame planned for 120 ms, arriving at 130 keeps the plan and the
    // sleep returns at once; arriving at 150 moves the plan to 150.
    nextFrame += frameInterval;
    const Clock::time_point after = Clock::now();
    // Behind by more than a frame: start again from now rather than rushing.
    if (nextFrame + frameInterval < after) nextFrame = after;
    std::this_thread::sleep_until(nextFrame);
  }
}

bool Scripts::applyMessages(double now) {
  InputReader::Batch batch = input_.take();
  // Lines are applied in order of arrival, and all that have queued up take effect before the next
  // pose is made. A shutdown leaves the rest of the batch unapplied.
  for (const InputReader::Line& line : batch.lines) {
    if (line.tooLong) {
      repeats_.log(
          RepeatLimiter::overlongLine,
          "ignored a message longer than " + std::to_string(InputReader::kMaxLineBytes) + " bytes",
          now);
      continue;
    }
    applyLine(line.text, now);
    if (shutdownRequested_) {
      logLine("shutdown requested");
      return false;
    }
  }
  // Checked after the lines, because the final lines and the end mark can arrive in the same
  // batch.
  if (batch.ended) {
    logLine("end of standard input; stopping");
    return false;
  }
  return true;
}

void Scripts::applyLine(const std::string& line, double now) {
  // Blank lines are dropped silently. The carriage return is included, so an empty line ending in
  // CR LF counts as blank.
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  // The plug-in's validator decides the kind of line before it is read here. A line that passes as
  // control but cannot be read is reported as invalid below; it is not tried as an envelope.
  if (plugin_.validControl(line.c_str())) {
    if (auto message = readControl(line)) {
      applyControl(*message, now);
      return;
    }
  } else if (plugin_.validSpeech(line.c_str())) {
    if (auto envelope = readEnvelope(line)) {
      // An inactive envelope sets the level to 0 and turns the visemes off, so earlier speech does
      // not linger in the state.
      state_.speechLevel = envelope->active ? envelope->level : 0;
      state_.hasVisemes = envelope->active && envelope->visemes.has_value();
      state_.visemes = envelope->visemes.value_or(avatar::Visemes{});
      return;
    }
  }
  repeats_.log(RepeatLimiter::invalidLine,
               "ignored a line that is neither a valid control message nor a valid playback "
               "envelope",
               now);
}

void Scripts::applyControl(const ControlMessage& message, double now) {
  if (message.shutdown) {
    // Handled before the sequence test, so a shutdown counts whatever its sequence number is.
    shutdownRequested_ = true;
    return;
  }
  // The same rule as the producer's: only a newer control sequence is applied, so the
  // avatar's state and the presentation its frames are stamped with never disagree.
  if (message.sequence <= appliedSequence_) {
    // Equal numbers are refused too: after sequence 7, another 7 is ignored and 8 is applied.
    repeats_.log(RepeatLimiter::staleControl,
                 "ignored control message " + std::to_string(message.sequence) +
                     ": not newer than " + std::to_string(appliedSequence_),
                 now);
    return;
  }
  // The plug-in learns of the presentation before any submission names it, since createSubmission
  // is called later on this same thread.
  plugin_.setPresentation(message.sequence, message.presentationGeneration,
                          message.presentationActive ? 1 : 0);
  appliedSequence_ = message.sequence;
  appliedGeneration_ = message.presentationGeneration;
  presented_ = message.presentationActive;

  // Speech comes from envelopes, yet the look replaces the whole state. Without this saving and
  // restoring, a control message in mid-speech would overwrite the mouth's level and visemes.
  const double level = state_.speechLevel;
  const bool hasVisemes = state_.hasVisemes;
  const avatar::Visemes visemes = state_.visemes;
  state_ = message.look;
  state_.speechLevel = level;
  state_.hasVisemes = hasVisemes;
  state_.visemes = visemes;
  // Reached only for a newer sequence, so a repeated message does not hand its requests to the
  // animator twice.
  animator_.observe(message.requests, now);
}

void Scripts::stopAndDrain() {
  repeats_.flush(0, true);
  plugin_.stop();
  // Frames already handed over still reach the render event, which drops them now.
  render_.finish();
  // The limit starts only after the render thread has been joined, so time spent finishing frames
  // is not taken from it. From here on no new render event can be raised, and the wait is only for
  // work already begun.
  const Clock::time_point limit = Clock::now() + kDrainLimit;
  while (!plugin_.isIdle()) {
    // Giving up is logged but does not change the ending that run returns.
    if (Clock::now() >= limit) {
      logLine("frames still in flight after the stop; unloading anyway");
      return;
    }
    std::this_thread::sleep_for(kDrainPoll);
  }
}

}  // namespace engine
