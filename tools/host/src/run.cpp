/*
 * Runs one complete show against a renderer process and collects a Summary of it. Constructing
 * HostRun starts the renderer and opens its session folder; run() then waits for the frame stream,
 * attaches the recorder, camera and window that were asked for, and enters the loop of runShow.
 * That loop moves through the phases on two inputs: elapsed time, handled in advance(), and the
 * renderer's reports, handled in noteStatus(). Once the renderer has exited, finish() writes the
 * results. Failures leave as RunError, often with the last lines of the renderer's logs.
 */
#include "host/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include "camera.h"
#include "frame_pipeline.h"
#include "frame_watch.h"
#include "host/results.h"
#include "host/say.h"
#include "host/show.h"
#include "host/viewer.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "receiver/error.h"
#include "receiver/follow.h"
#include "receiver/host_clock.h"
#include "receiver/png.h"
#include "receiver/producer.h"
#include "receiver/renderer.h"
#include "receiver/session_file.h"
#include "receiver/status.h"
#include "receiver/stream.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous, since sanitizer builds of the whole chain start and run slowly.
constexpr auto kStartLimit = 30s;  // the start to "stream.json"
constexpr auto kGateLimit = 30s;   // a message to the report that it took effect
constexpr auto kExitLimit = 30s;   // "shutdown" to the renderer's exit
// A frame stream the renderer ended by itself to its exit, whose status says why.
constexpr auto kEndedExitLimit = 5s;
// Sets how often the loop looks at the renderer and its status, and so also bounds a single wait
// for frames.
constexpr auto kStatusInterval = 10ms;
constexpr auto kProgressInterval = 1s;
constexpr auto kStartPoll = 10ms;
// How long a renderer whose presentation is active may go without a frame or a report
// before the host gives up on it: well above a slow sanitizer build's frame interval
// and its quarter-second reports.
constexpr auto kStallLimit = 5s;
constexpr double kControlInterval = 0.1;  // show seconds between state messages
// About 30 envelopes a second, measured on the steady clock and not in show seconds like the
// control messages.
constexpr auto kEnvelopeInterval = 33ms;
// Up to 12 thumbnails in 4 columns make 3 rows.
constexpr std::size_t kSheetFrames = 12;
constexpr std::uint32_t kSheetColumns = 4;
constexpr std::size_t kLogLines = 20;
constexpr const char* kRevision = "palvendeck-host-standin.1";
// The name in the session folder; the copy among the results bears the same one.
constexpr const char* kProbeReportName = "isolation-probe.json";

// The phases are passed in this order. showingFirst, hiding and showingSecond are gates: a message
// has been sent, and only a report in noteStatus() opens them. The timed phases end in advance(),
// and done is set by pollRenderer() when the renderer exits after the shutdown.
enum class Phase {
  starting,
  showingFirst,
  first,
  hiding,
  hidden,
  showingSecond,
  second,
  stopping,
  done
};

// The longest names have 22 characters, the column width that progress() prints them in.
const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::starting: return "starting";
    case Phase::showingFirst: return "showing presentation 1";
    case Phase::first: return "presentation 1";
    case Phase::hiding: return "hiding";
    case Phase::hidden: return "hidden";
    case Phase::showingSecond: return "showing presentation 2";
    case Phase::second: return "presentation 2";
    case Phase::stopping: return "stopping";
    case Phase::done: return "done";
  }
  return "";
}

// The engine's line that names its GPU, written before anything else it renders.
constexpr std::string_view kGpuLine = "UnityPlayer: gpu: ";

// The GPU the engine rendered with, as the first lines of its log name it; empty
// when they name none.
std::string gpuOf(const std::vector<std::string>& logHead) {
  for (const std::string& line : logHead) {
    // The first matching line wins: "UnityPlayer: gpu: Vulkan 1.3" gives "Vulkan 1.3".
    if (line.starts_with(kGpuLine)) return line.substr(kGpuLine.size());
  }
  return "";
}

// The last `count` of `lines`, each indented; empty when there are none.
std::string indented(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  // With 25 lines and a count of 20 this starts at index 5. The comparison comes first because the
  // unsigned subtraction would wrap for a shorter list.
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    text += "    " + lines[i] + "\n";
  }
  return text;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Cuts off fractions, so 1.9 ms counts as 1. The duration must not be negative.
std::uint64_t millisecondsOf(Clock::duration d) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void writeText(const std::string& path, const std::string& text) {
  if (!platform::files::writeAtomically(path, text)) throw RunError("cannot write " + path);
}

// Removes the file at `path` if it is still empty when this goes: a renderer that
// said nothing leaves no empty log among the results, whichever way the run ends.
class EmptyFileSweeper {
 public:
  explicit EmptyFileSweeper(std::string path) : path_(std::move(path)) {}
  EmptyFileSweeper(const EmptyFileSweeper&) = delete;
  EmptyFileSweeper& operator=(const EmptyFileSweeper&) = delete;
  ~EmptyFileSweeper() {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path is left alone, as is anything
    // else that is not a regular file.
    if (::lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      ::unlink(path_.c_str());
    }
  }

 private:
  std::string path_;
};

// One run from the renderer's start to the written results. The order of the members matters,
// since they are destroyed in reverse: whatever is built on the stream goes before the stream, and
// the renderer goes before the sweeper of its output file.
class HostRun {
 public:
  HostRun(const RunSetup& setup, const std::atomic<bool>& interrupted)
      : setup_(setup),
        interrupted_(interrupted),
        rendererOutput_(platform::paths::join(setup.outputFolder, "renderer-output.log")),
        outputSweeper_(rendererOutput_),
        show_(setup.options.seconds) {
    // Output of an earlier run in the same folder must not be taken for this renderer's.
    platform::files::removeItem(rendererOutput_);
    // rendererOptions() reads setup_ and rendererOutput_, both of which are initialised by now.
    renderer_.emplace(rendererOptions());
    folder_.emplace(receiver::SessionDirectory::open(renderer_->sessionDirectory()));
    if (!*folder_) {
      throw RunError("cannot open the session folder " + renderer_->sessionDirectory() + ": " +
                     std::strerror(folder_->error()));
    }
    status_.emplace(folder_->duplicate());
    saySession();
  }

  Summary run() {
    // Comes first, since the frame watch, the producer watch and the window's size are all taken
    // from the open stream.
    openStream();
    if (setup_.options.record) {
      // The recording and the camera are attached before the first presentation is asked for, so
      // that they are there when its frames come.
      recording_ = startRecording(renderer_->sessionDirectory(),
                                  std::filesystem::absolute(*setup_.options.record));
    }
    if (setup_.options.camera) camera_.emplace(renderer_->sessionDirectory());
    frames_.emplace(*stream_);
    producer_.emplace(*stream_);
    if (setup_.options.window) {
      viewer_ = std::make_unique<Viewer>(
          x11view::Size{stream_->descriptor().width, stream_->descriptor().height});
    }
    // Still in the starting phase, so a report that is already there adds its state to the summary
    // but cannot open a gate.
    if (status_->poll()) noteStatus();
    showPresentation(1);
    runShow();
    finish();
    return summary_;
  }

 private:
  receiver::RendererOptions rendererOptions() const {
    const Options& o = setup_.options;
    receiver::RendererOptions options;
    options.bundle = setup_.bundle;
    options.sessionID = setup_.sessionID;
    options.buildID = setup_.buildID;
    options.revision = kRevision;
    options.hideWindows = true;
    options.probe = receiver::IsolationProbe{setup_.probeDenied, ""};
    options.arguments = {"--width", std::to_string(o.width), "--height", std::to_string(o.height),
                         "--fps",   std::to_string(o.fps)};
    // The user's arguments go after the host's own, as the usage text promises.
    options.arguments.insert(options.arguments.end(), o.playerArguments.begin(),
                             o.playerArguments.end());
    options.outputFile = rendererOutput_;
    return options;
  }

  // Where the live session is, quoted so that it can be pasted into a shell, with the
  // command that follows it from another terminal.
  void saySession() const {
    const std::string folder = shellQuoted(renderer_->sessionDirectory());
    say("the session directory is %s\n", folder.c_str());
    if (!setup_.streamReader.empty()) {
      std::fprintf(stderr, "  follow it from another terminal: %s %s --seconds 5\n",
                   shellQuoted(setup_.streamReader).c_str(), folder.c_str());
    }
  }

  // Called on each turn of the two waiting loops. The exception unwinds HostRun, which destroys
  // renderer_ on the way.
  void checkInterrupted() const {
    if (interrupted_.load()) throw RunError("interrupted; the renderer was stopped");
    if (viewer_ && viewer_->closed())
      throw RunError("the window was closed; the renderer was stopped");
  }

  // What the renderer left to read, for a message about it.
  std::string rendererTails() const {
    std::string text;
    if (std::string out = indented(renderer_->outputLines(receiver::LogPart::tail), kLogLines);
        !out.empty()) {
      text += "\n  its output (" + rendererOutput_ + "):\n" + out;
    }
    const std::string log = renderer_->playerLog();
    if (std::string tail = indented(renderer_->logLines(receiver::LogPart::tail), kLogLines);
        !tail.empty()) {
      // A log that is named but yields no lines is told apart from one that was not found at all.
      text += "\n  the end of its log (" + log + "):\n" + tail;
    } else if (!log.empty()) {
      text += "\n  its log (" + log + ") is empty or not a regular file";
    } else {
      text += "\n  it left no log in " + renderer_->folders().logsFolder;
    }
    return text;
  }

  // The renderer ended by itself: why, first in the kit's words when the player named
  // the cause ("the renderer lost its GPU device"), then its exit and its last lines.
  [[noreturn]] void rendererEnded(const std::string& when) {
    const receiver::RendererEnd end = renderer_->end();
    const bool named = end.reason == receiver::EndReason::refusedHost ||
                       end.reason == receiver::EndReason::gpuLost;
    // With a named cause the message reads "<cause>; it <exit> <when>", otherwise "the renderer
    // <exit> <when>".
    const std::string who =
        named ? std::string(receiver::describe(end.reason)) + "; it" : "the renderer";
    throw RunError(who + " " + end.status.describe() + " " + when + rendererTails());
  }

  // Gives up on a renderer that is still running, whether a limit passed or its stream failed. It
  // is killed first and its logs are read afterwards, so that its last lines can be in the
  // message.
  [[noreturn]] void timedOut(const std::string& what) {
    renderer_->kill();
    throw RunError(what + "; the renderer was stopped" + rendererTails());
  }

  void openStream() {
    const auto limit = Clock::now() + kStartLimit;
    for (;;) {
      checkInterrupted();
      // A renderer that has exited will not describe a stream any more, so its end is reported
      // without waiting for the limit.
      if (renderer_->poll()) rendererEnded("before it described its frame stream");
      try {
        stream_.emplace(receiver::Stream::open(folder_->duplicate()));
        return;
      } catch (const receiver::ReaderError& error) {
        // A missing descriptor only means that it is not there yet, and the loop tries again. Any
        // other error is final.
        if (error.kind() != receiver::ErrorKind::descriptorMissing) {
          throw RunError(std::string("cannot follow the renderer's frame stream: ") + error.what());
        }
      }
      // Checked after the attempt, so at least one is made however late it is.
      if (Clock::now() >= limit) {
        timedOut("the renderer did not describe a frame stream in " +
                 renderer_->sessionDirectory() + " within " + std::to_string(kStartLimit.count()) +
                 " s");
      }
      std::this_thread::sleep_for(kStartPoll);
    }
  }

  // A renderer that stops taking input is often about to exit. Waiting a second lets the message
  // give its exit status; one that stays up is killed.
  [[noreturn]] void inputRefused() {
    if (renderer_->wait(1s)) rendererEnded("while the show was running");
    timedOut("the renderer no longer reads its input");
  }

  void sendControl(const receiver::AvatarControl& control) {
    // A result of 0 means the message was not taken. The count below therefore covers accepted
    // messages only.
    if (renderer_->sendControl(control) == 0) inputRefused();
    ++summary_.controlMessagesSent;
  }

  // Takes the state by value because it completes it. Both generations are fixed at 1, which fits
  // because speech is sent in presentation 1 only, and the time is taken right before sending.
  void sendEnvelope(receiver::PlaybackState playback) {
    playback.presentationGeneration = 1;
    playback.playbackGeneration = 1;
    playback.sourceSampleHostNs = receiver::hostClockNs();
    if (renderer_->sendPlayback(playback) == 0) inputRefused();
    ++summary_.envelopesSent;
  }

  // Notes when the wait began. advance() measures the time limit from here, and noteStatus() the
  // delay to the first frame.
  void startGate(Phase phase) {
    phase_ = phase;
    gateSince_ = Clock::now();
  }

  void showPresentation(int presentation) {
    sendControl(show_.control(presentation, true, showTime_));
    ShownPresentation shown;
    shown.generation = static_cast<std::uint64_t>(presentation);
    // Must be read after the send, since it is the number of that very message; noteStatus() waits
    // for a report that names it.
    shown.controlSequence = renderer_->controlSequence();
    summary_.presentations.push_back(shown);
    // The run is timed from the first request, so the renderer's start-up is not part of it.
    if (presentation == 1) runStart_ = Clock::now();
    startGate(presentation == 1 ? Phase::showingFirst : Phase::showingSecond);
  }

  // Call it only after status_->poll() returned true, since it dereferences the latest report
  // unchecked.
  void noteStatus() {
    const receiver::Status& s = *status_->latest();
    // Only changes are kept: three reports in a row with the same state add one entry.
    if (summary_.states.empty() || summary_.states.back() != s.state) {
      summary_.states.push_back(s.state);
    }
    if (phase_ == Phase::showingFirst || phase_ == Phase::showingSecond) {
      ShownPresentation& shown = summary_.presentations.back();
      // The report must name this presentation's own message and a frame drawn for it. Without the
      // first test, a report about the earlier presentation could open the gate of the second.
      if (s.appliedControlSequence == shown.controlSequence &&
          s.firstFrameSequenceForControl != 0) {
        shown.firstFrameSequence = s.firstFrameSequenceForControl;
        shown.firstFrameMs = millisecondsOf(Clock::now() - gateSince_);
        phase_ = phase_ == Phase::showingFirst ? Phase::first : Phase::second;
        // The message that opened the presentation has just carried the state, so the next one is
        // due an interval later: at 0.1 when the show time is 0.
        nextControl_ = showTime_ + kControlInterval;
      }
    } else if (phase_ == Phase::hiding && s.state == "hidden" &&
               s.appliedControlSequence == renderer_->controlSequence()) {
      // The baseline for counting the frames published during the hidden stretch.
      publishedWhenHidden_ = frames_->framesPublished();
      phase_ = Phase::hidden;
    }
  }

  void pollRenderer() {
    // Input that could not be written earlier is pushed on here. After the shutdown a refusal no
    // longer matters, since the renderer is expected to go.
    if (phase_ != Phase::stopping && renderer_->queued() && !renderer_->flush()) inputRefused();
    if (renderer_->poll()) {
      // The same exit is a failure during the show and the expected end after the shutdown.
      if (phase_ != Phase::stopping)
        rendererEnded(std::string("during the show (") + phaseName(phase_) + ")");
      phase_ = Phase::done;
    }
  }

  // The messages that fall due in a shown presentation.
  void steer(int presentation, Clock::time_point now) {
    if (showTime_ >= nextControl_) {
      sendControl(show_.control(presentation, true, showTime_));
      // Keeps to the 0.1 s grid when on time: a message due at 0.1 and sent at 0.11 is followed by
      // one at 0.2. After a delay until 0.5 the next is due at 0.5, not 0.2, so the missed ones
      // are not sent in a burst.
      nextControl_ = std::max(nextControl_ + kControlInterval, showTime_);
    }
    if (presentation != 1) return;
    if (show_.speaking(showTime_)) {
      // nextEnvelope_ starts at the clock's epoch, so the first envelope of the speech is due at
      // once.
      if (now >= nextEnvelope_) {
        sendEnvelope(show_.speech(showTime_));
        speaking_ = true;
        nextEnvelope_ = now + kEnvelopeInterval;
      }
    } else {
      endSpeech();
    }
  }

  // Sends one default state to close the speech. The flag makes repeated calls harmless: steer()
  // calls this on each turn without speech, and advance() once more before hiding.
  void endSpeech() {
    if (!speaking_) return;
    sendEnvelope(receiver::PlaybackState{});
    speaking_ = false;
  }

  // Moves the show on by the time since the last turn. The gates do not add to showTime_, so a
  // renderer that is slow to answer delays the script without shortening it.
  void advance(Clock::duration elapsed, Clock::time_point now) {
    const double dt = secondsOf(elapsed);
    switch (phase_) {
      case Phase::showingFirst:
      case Phase::showingSecond:
        if (now - gateSince_ > kGateLimit) {
          timedOut("no frame came for presentation " +
                   std::to_string(summary_.presentations.size()) + " within " +
                   std::to_string(kGateLimit.count()) + " s");
        }
        break;
      case Phase::hiding:
        if (now - gateSince_ > kGateLimit) {
          timedOut("the renderer did not report the hidden presentation within " +
                   std::to_string(kGateLimit.count()) + " s");
        }
        break;
      case Phase::first:
        showTime_ += dt;
        summary_.shownSeconds += dt;
        steer(1, now);
        if (showTime_ >= show_.firstSeconds()) {
          // Speech that is still running is closed before the presentation is hidden, while
          // envelopes still belong to it.
          endSpeech();
          sendControl(show_.control(1, false, showTime_));
          startGate(Phase::hiding);
        }
        break;
      case Phase::hidden:
        showTime_ += dt;
        // The limits are measured from the start of the show: with a first part of 5 s and a
        // hidden part of 2 s, the second presentation is asked for at 7.
        if (showTime_ >= show_.firstSeconds() + show_.hiddenSeconds()) {
          summary_.framesPublishedWhileHidden = frames_->framesPublished() - publishedWhenHidden_;
          showPresentation(2);
        }
        break;
      case Phase::second:
        showTime_ += dt;
        summary_.shownSeconds += dt;
        steer(2, now);
        if (showTime_ >= show_.firstSeconds() + show_.hiddenSeconds() + show_.secondSeconds()) {
          if (!renderer_->shutdown()) inputRefused();
          // The shutdown does not pass through sendControl(), so it is counted here.
          ++summary_.controlMessagesSent;
          startGate(Phase::stopping);
        }
        break;
      case Phase::stopping:
        if (now - gateSince_ > kExitLimit) {
          timedOut("the renderer did not exit within " + std::to_string(kExitLimit.count()) +
                   " s of the shutdown");
        }
        break;
      // Nothing to do: runShow() begins after the first presentation was requested, and done ends
      // its loop.
      case Phase::starting:
      case Phase::done: break;
    }
  }

  void progress(Clock::time_point now) {
    const std::uint64_t read = frames_->reader().framesRead();
    // At least kProgressInterval lies between two calls, so the divisor is not zero. 60 new frames
    // in 1.02 s are shown as 59/s.
    const double rate =
        static_cast<double>(read - readAtProgress_) / secondsOf(now - lastProgress_);
    const std::optional<receiver::Status>& s = status_->latest();
    say("%5.1f s  %-22s  status %-8s  published %" PRIu64 "  read %" PRIu64
        " (%.0f/s)  dropped %" PRIu64 "\n",
        secondsOf(now - runStart_), phaseName(phase_), s ? s->state.c_str() : "-",
        frames_->framesPublished(), read, rate, s ? s->droppedFrames : 0);
    if (viewer_) viewer_->describe(rate, s ? s->state : "-");
    readAtProgress_ = read;
    lastProgress_ = now;
  }

  // What the producer's state says about the run, from the stream and its reports:
  // a renderer that stalls, fails or goes is given up on at once, with the reason.
  void checkProducer() {
    // After the shutdown the stream is supposed to end, which must not be reported as a failure.
    if (phase_ == Phase::stopping || phase_ == Phase::done) return;
    // Apart from running, the cases call functions that do not return, so none falls through to
    // the next.
    switch (producer_->state(kStallLimit)) {
      case receiver::ProducerState::running: return;
      case receiver::ProducerState::stalled:
        timedOut(std::string("the renderer stalled (") + phaseName(phase_) +
                 "): neither a frame nor a report for " + std::to_string(kStallLimit.count()) +
                 " s while it was presenting");
      case receiver::ProducerState::failed:
        timedOut(std::string("the renderer reported \"failed\" (") + producer_->reportedError() +
                 ") during the show (" + phaseName(phase_) + ")");
      case receiver::ProducerState::ended: endedDuringShow();
      case receiver::ProducerState::gone: goneDuringShow();
    }
  }

  // A renderer that ended its frame stream by itself is on its way out, as after a lost
  // GPU device: its exit, which comes at once, tells why.
  [[noreturn]] void endedDuringShow() {
    const std::string during = std::string("during the show (") + phaseName(phase_) + ")";
    if (renderer_->wait(kEndedExitLimit)) rendererEnded("after ending its frame stream " + during);
    timedOut("the renderer ended its frame stream " + during);
  }

  [[noreturn]] void goneDuringShow() {
    // The engine that produces the frames can go before the process the host started. That process
    // gets a second to exit, so that its status can be reported; otherwise it is killed.
    if (renderer_->wait(1s)) {
      rendererEnded(std::string("without ending its frame stream, during the show (") +
                    phaseName(phase_) + ")");
    }
    timedOut(std::string("the renderer's engine (process ") +
             std::to_string(stream_->descriptor().producerPID) +
             ") has gone without ending its frame stream, during the show (" + phaseName(phase_) +
             ")");
  }

  // One frame wait, until the next thing due; what it answered.
  receiver::WaitResult readFrames(Clock::time_point until) {
    // The producer watch is passed along so that the wait can also answer that the stream has
    // ended or its producer is gone.
    const receiver::WaitResult result = frames_->readNewer(until, &*producer_);
    switch (result) {
      case receiver::WaitResult::frame:
        if (viewer_) viewer_->show(receiver::imageOf(*stream_, frames_->lastFrame()));
        break;
      case receiver::WaitResult::broken:
        timedOut("the renderer's frame stream " + stream_->path() +
                 " broke: the file shrank, or its frame sequence is not a producer's");
      case receiver::WaitResult::gone:
        if (phase_ != Phase::stopping) goneDuringShow();
        // Keeps the loop from spinning while the exit is awaited, should further reads answer at
        // once.
        std::this_thread::sleep_until(until);
        break;
      case receiver::WaitResult::ended:
        // Expected once the show asked for it; checkProducer says why otherwise.
        if (phase_ == Phase::stopping) std::this_thread::sleep_until(until);
        break;
      case receiver::WaitResult::timedOut: break;
    }
    return result;
  }

  void runShow() {
    Clock::time_point last = Clock::now();
    Clock::time_point nextStatus = last;
    lastProgress_ = last;
    Clock::time_point nextProgress = last + kProgressInterval;
    while (phase_ != Phase::done) {
      checkInterrupted();
      const Clock::time_point now = Clock::now();
      if (now >= nextStatus) {
        nextStatus = now + kStatusInterval;
        // The exit is looked at before the producer's state, so a renderer that has already gone
        // is reported with its exit status.
        pollRenderer();
        if (status_->poll()) noteStatus();
        checkProducer();
      }
      advance(now - last, now);
      last = now;
      if (now >= nextProgress) {
        progress(now);
        nextProgress = now + kProgressInterval;
      }
      // pollRenderer() may have seen the exit on this turn, and then there are no more frames to
      // wait for.
      if (phase_ == Phase::done) break;
      // Frames until the next look at the renderer (or the next envelope): a signal, a
      // closed window or a renderer's end is noticed within that.
      readFrames(speaking_ || phase_ == Phase::first ? std::min(nextStatus, nextEnvelope_)
                                                     : nextStatus);
    }
    summary_.seconds = secondsOf(Clock::now() - runStart_);
    // The renderer may have written its last report after the previous look, and the summary takes
    // its counts from the latest one.
    if (status_->poll()) noteStatus();
    // Takes in what was published before the exit but not yet read. The deadline is now, so it
    // stops as soon as there is no newer frame.
    while (frames_->readNewer(Clock::now()) == receiver::WaitResult::frame) {
    }
  }

  void countFramesPerPresentation() {
    const std::vector<std::uint64_t>& sequences = frames_->sequencesRead();
    auto& shown = summary_.presentations;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // Each presentation owns the sequences from its first frame up to, but not including, the
      // next one's. With first frames 3 and 120, frame 119 counts for the first and 120 for the
      // second; frames before 3 count for neither.
      const std::uint64_t from = shown[i].firstFrameSequence;
      const std::uint64_t to = i + 1 < shown.size() ? shown[i + 1].firstFrameSequence
                                                    : std::numeric_limits<std::uint64_t>::max();
      for (const std::uint64_t s : sequences) shown[i].framesRead += s >= from && s < to;
    }
  }

  void readProbeReport() {
    const std::string copy = platform::paths::join(setup_.outputFolder, "isolation-probe.json");
    // A copy left by an earlier run must not pass for this run's report.
    platform::files::removeItem(copy);
    summary_.probeReportPath = copy;
    const receiver::DocumentText report = folder_->readDocument(kProbeReportName);
    // A report that cannot be read does not fail the run; summary_.probe stays unset.
    if (report.outcome != receiver::DocumentText::Outcome::read) return;
    // Saved before it is parsed, so that a report parseProbeReport() rejects can still be looked
    // at.
    writeText(copy, report.text);
    summary_.probe = parseProbeReport(report.text);
  }

  void finish() {
    Summary& s = summary_;
    const receiver::FrameReader& reader = frames_->reader();
    // The renderer has exited by now, so the recording can wait for the stream's end to reach the
    // file.
    if (recording_) {
      const PlayedFrames video = recording_->finish(kExitLimit);
      s.recording = std::filesystem::absolute(*setup_.options.record);
      s.recordedFrames = video.frames;
      s.recordedSeconds = video.spanSeconds;
    }
    if (camera_) camera_->finish(kExitLimit);
    s.sessionID = setup_.sessionID;
    s.buildID = setup_.buildID;
    s.width = stream_->descriptor().width;
    s.height = stream_->descriptor().height;
    s.launcherPID = renderer_->pid();
    // Dereferenced unchecked, because runShow() returns only after poll() has reported the exit.
    s.launcherExit = *renderer_->poll();
    s.framesPublished = frames_->framesPublished();
    s.framesRead = reader.framesRead();
    s.framesSkipped = reader.framesSkipped();
    s.tornReadsRetried = reader.tornReadsRetried();
    s.tornFramesAccepted = frames_->tornFramesAccepted();
    s.framesChecked = frames_->framesChecked();
    s.latency = receiver::summarize(frames_->latenciesNs());
    if (const auto& status = status_->latest()) {
      s.framesCompleted = status->completedFrames;
      s.framesDropped = status->droppedFrames;
    }
    countFramesPerPresentation();
    readProbeReport();
    s.dataFolder = renderer_->folders().dataFolder;
    s.playerLog = renderer_->playerLog();
    s.gpu = gpuOf(renderer_->logLines(receiver::LogPart::head));

    // Sequence 0 stands for no frame read. Without a frame there is no image to write, so the run
    // fails before the pictures and summaries.
    if (frames_->lastFrame().sequence == 0) throw RunError("the renderer published no frame");
    s.lastFrame = platform::paths::join(setup_.outputFolder, "last-frame.png");
    s.contactSheet = platform::paths::join(setup_.outputFolder, "contact-sheet.png");
    // Callers expect RunError, so the errors of the stream reader and the PNG writer are turned
    // into it.
    try {
      receiver::writePng(s.lastFrame, receiver::imageOf(*stream_, frames_->lastFrame()));
      writeContactSheet(s.contactSheet, frames_->thumbnails(kSheetFrames), kSheetColumns);
      setResultMode(s.lastFrame);
      setResultMode(s.contactSheet);
    } catch (const receiver::ReaderError& error) {
      throw RunError(error.what());
    } catch (const receiver::PngError& error) {
      throw RunError(error.what());
    }
    // Written last, when the fields of the summary have been filled in.
    writeText(platform::paths::join(setup_.outputFolder, "summary.txt"), summaryText(s));
    writeText(platform::paths::join(setup_.outputFolder, "summary.json"), summaryJson(s));
  }

  // Both references must outlive the run; runHost() keeps them for the length of its call.
  const RunSetup& setup_;
  const std::atomic<bool>& interrupted_;
  std::string rendererOutput_;
  EmptyFileSweeper outputSweeper_;
  // Declared after the sweeper, so that the renderer and its session directory are
  // gone before its output is looked at.
  std::optional<receiver::Renderer> renderer_;
  // frames_ and producer_ are built on this stream, so they are declared after it and destroyed
  // before it.
  std::optional<receiver::Stream> stream_;
  std::optional<FrameWatch> frames_;
  std::optional<receiver::ProducerWatch> producer_;
  std::unique_ptr<Viewer> viewer_;
  // The session folder as the renderer made it, opened once: every file the renderer
  // writes there is read through it.
  std::optional<receiver::SessionDirectory> folder_;
  std::optional<receiver::StatusWatch> status_;
  std::unique_ptr<FramePipeline> recording_;
  std::optional<Camera> camera_;
  Show show_;
  Summary summary_;

  Phase phase_ = Phase::starting;
  // Seconds of the script played so far; it stands still while a gate is waiting.
  double showTime_ = 0;
  double nextControl_ = 0;
  Clock::time_point nextEnvelope_;
  // True from the first envelope of a speech until endSpeech() has sent the closing one.
  bool speaking_ = false;
  Clock::time_point gateSince_;
  Clock::time_point runStart_ = Clock::now();
  std::uint64_t publishedWhenHidden_ = 0;
  Clock::time_point lastProgress_;
  std::uint64_t readAtProgress_ = 0;
};

}  // namespace

Summary runHost(const RunSetup& setup, const std::atomic<bool>& interrupted) {
  // The temporary HostRun is destroyed at the end of this statement, so the renderer is cleaned up
  // and an empty output log removed before the caller goes on with the summary.
  return HostRun(setup, interrupted).run();
}

}  // namespace host
