#include "host/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include "frame_pipeline.h"
#include "frame_watch.h"
#include "host/messages.h"
#include "host/renderer_process.h"
#include "host/results.h"
#include "host/say.h"
#include "host/show.h"
#include "host/viewer.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "receiver/error.h"
#include "receiver/follow.h"
#include "receiver/png.h"
#include "receiver/session_file.h"
#include "receiver/status.h"
#include "receiver/stream.h"
#include "renderer_logs.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous, since sanitizer builds of the whole chain start and run slowly.
constexpr auto kStartLimit = 30s;  // the start to "stream.json"
constexpr auto kGateLimit = 30s;   // a message to the report that it took effect
constexpr auto kExitLimit = 30s;   // "shutdown" to the renderer's exit
constexpr auto kInputFlushLimit = 2s;
constexpr auto kStatusInterval = 10ms;
constexpr auto kProgressInterval = 1s;
constexpr auto kStartPoll = 10ms;
// Short against a frame interval, so that it adds little to the latency measured.
constexpr auto kIdleWait = 100us;
constexpr double kControlInterval = 0.1;  // show seconds between state messages
constexpr auto kEnvelopeInterval = 33ms;
constexpr std::size_t kSheetFrames = 12;
constexpr std::uint32_t kSheetColumns = 4;
constexpr std::size_t kLogLines = 20;
constexpr const char* kRevision = "palvendeck-host-standin.1";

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

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
    if (::lstat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      ::unlink(path_.c_str());
    }
  }

 private:
  std::string path_;
};

class HostRun {
 public:
  HostRun(const RunSetup& setup, const std::atomic<bool>& interrupted)
      : setup_(setup),
        interrupted_(interrupted),
        session_(setup.folders, setup.sessionID),
        probeReport_(platform::paths::join(session_.path(), "isolation-probe.json")),
        rendererOutput_(platform::paths::join(setup.outputFolder, "renderer-output.log")),
        outputSweeper_(rendererOutput_),
        status_(session_.path()),
        show_(setup.options.seconds) {
    platform::files::removeItem(rendererOutput_);
    renderer_.emplace(setup.launcherPath, rendererArguments(), rendererOutput_);
    saySession();
  }

  Summary run() {
    openStream();
    if (setup_.options.record) {
      recording_ =
          startRecording(session_.path(), std::filesystem::absolute(*setup_.options.record));
    }
    frames_.emplace(*stream_);
    if (setup_.options.window) {
      viewer_ = std::make_unique<Viewer>(
          x11view::Size{stream_->descriptor().width, stream_->descriptor().height});
    }
    if (status_.poll()) noteStatus();
    showPresentation(1);
    runShow();
    finish();
    return summary_;
  }

 private:
  std::vector<std::string> rendererArguments() const {
    const Options& o = setup_.options;
    // clang-format off
    return {"--session-dir", session_.path(),
            "--session-id", setup_.sessionID,
            "--build-id", setup_.buildID,
            "--width", std::to_string(o.width),
            "--height", std::to_string(o.height),
            "--fps", std::to_string(o.fps),
            "--host-pid", std::to_string(::getpid()),
            "--hide-windows",
            "--probe", setup_.probeDenied, setup_.folders.enginePath, probeReport_};
    // clang-format on
  }

  // Where the live session is, quoted so that it can be pasted into a shell, with the
  // command that follows it from another terminal.
  void saySession() const {
    const std::string folder = shellQuoted(session_.path());
    say("the session directory is %s\n", folder.c_str());
    if (!setup_.streamReader.empty()) {
      std::fprintf(stderr, "  follow it from another terminal: %s %s --seconds 5\n",
                   shellQuoted(setup_.streamReader).c_str(), folder.c_str());
    }
  }

  void checkInterrupted() const {
    if (interrupted_.load()) throw RunError("interrupted; the renderer was stopped");
    if (viewer_ && viewer_->closed())
      throw RunError("the window was closed; the renderer was stopped");
  }

  // What the renderer left to read, for a message about it.
  std::string rendererTails() const {
    std::string text;
    if (std::string out = tailOf(rendererOutput_, kLogLines); !out.empty()) {
      text += "\n  its output (" + rendererOutput_ + "):\n" + out;
    }
    const std::string log = playerLogOf(setup_.folders.logsFolder, renderer_->pid());
    if (std::string tail = tailOf(log, kLogLines); !tail.empty()) {
      text += "\n  the end of its log (" + log + "):\n" + tail;
    } else {
      text += "\n  its log (" + log + ") is empty or missing";
    }
    return text;
  }

  [[noreturn]] void rendererEnded(const std::string& when) {
    throw RunError("the renderer " + renderer_->poll()->describe() + " " + when + rendererTails());
  }

  [[noreturn]] void timedOut(const std::string& what) {
    renderer_->kill();
    throw RunError(what + "; the renderer was stopped" + rendererTails());
  }

  void openStream() {
    const auto limit = Clock::now() + kStartLimit;
    for (;;) {
      checkInterrupted();
      if (renderer_->poll()) rendererEnded("before it described its frame stream");
      try {
        stream_.emplace(receiver::Stream::open(session_.path()));
        return;
      } catch (const receiver::ReaderError& error) {
        if (error.kind() != receiver::ErrorKind::descriptorMissing) {
          throw RunError(std::string("cannot follow the renderer's frame stream: ") + error.what());
        }
      }
      if (Clock::now() >= limit) {
        timedOut("the renderer did not describe a frame stream in " + session_.path() + " within " +
                 std::to_string(kStartLimit.count()) + " s");
      }
      std::this_thread::sleep_for(kStartPoll);
    }
  }

  void send(const std::string& line) {
    if (!renderer_->send(line)) inputRefused();
  }

  [[noreturn]] void inputRefused() {
    if (renderer_->wait(1s)) rendererEnded("while the show was running");
    timedOut("the renderer no longer reads its input");
  }

  void sendControl(AvatarControl control) {
    control.sequence = ++controlSequence_;
    send(controlText(setup_.sessionID, kRevision, control));
    ++summary_.controlMessagesSent;
  }

  void sendEnvelope(PlaybackState playback) {
    playback.sequence = ++envelopeSequence_;
    playback.presentationGeneration = 1;
    playback.playbackGeneration = 1;
    playback.sourceSampleHostNs = hostClockNs();
    send(envelopeText(setup_.sessionID, playback));
    ++summary_.envelopesSent;
  }

  void startGate(Phase phase) {
    phase_ = phase;
    gateSince_ = Clock::now();
  }

  void showPresentation(int presentation) {
    sendControl(show_.control(presentation, true, showTime_));
    ShownPresentation shown;
    shown.generation = static_cast<std::uint64_t>(presentation);
    shown.controlSequence = controlSequence_;
    summary_.presentations.push_back(shown);
    if (presentation == 1) runStart_ = Clock::now();
    startGate(presentation == 1 ? Phase::showingFirst : Phase::showingSecond);
  }

  void noteStatus() {
    const receiver::Status& s = *status_.latest();
    if (summary_.states.empty() || summary_.states.back() != s.state) {
      summary_.states.push_back(s.state);
    }
    if (phase_ == Phase::showingFirst || phase_ == Phase::showingSecond) {
      ShownPresentation& shown = summary_.presentations.back();
      if (s.appliedControlSequence == shown.controlSequence &&
          s.firstFrameSequenceForControl != 0) {
        shown.firstFrameSequence = s.firstFrameSequenceForControl;
        shown.firstFrameMs = millisecondsOf(Clock::now() - gateSince_);
        phase_ = phase_ == Phase::showingFirst ? Phase::first : Phase::second;
        nextControl_ = showTime_ + kControlInterval;
      }
    } else if (phase_ == Phase::hiding && s.state == "hidden" &&
               s.appliedControlSequence == controlSequence_) {
      publishedWhenHidden_ = frames_->framesPublished();
      phase_ = Phase::hidden;
    }
  }

  void pollRenderer() {
    if (phase_ != Phase::stopping && renderer_->queued() && !renderer_->flush()) inputRefused();
    if (renderer_->poll()) {
      if (phase_ != Phase::stopping)
        rendererEnded(std::string("during the show (") + phaseName(phase_) + ")");
      phase_ = Phase::done;
    }
  }

  // The messages that fall due in a shown presentation.
  void steer(int presentation, Clock::time_point now) {
    if (showTime_ >= nextControl_) {
      sendControl(show_.control(presentation, true, showTime_));
      nextControl_ = std::max(nextControl_ + kControlInterval, showTime_);
    }
    if (presentation != 1) return;
    if (show_.speaking(showTime_)) {
      if (now >= nextEnvelope_) {
        sendEnvelope(show_.speech(showTime_));
        speaking_ = true;
        nextEnvelope_ = now + kEnvelopeInterval;
      }
    } else {
      endSpeech();
    }
  }

  void endSpeech() {
    if (!speaking_) return;
    sendEnvelope(PlaybackState{});
    speaking_ = false;
  }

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
          endSpeech();
          sendControl(show_.control(1, false, showTime_));
          startGate(Phase::hiding);
        }
        break;
      case Phase::hidden:
        showTime_ += dt;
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
          send(shutdownText(setup_.sessionID, kRevision, ++controlSequence_));
          ++summary_.controlMessagesSent;
          renderer_->closeInput(kInputFlushLimit);
          startGate(Phase::stopping);
        }
        break;
      case Phase::stopping:
        if (now - gateSince_ > kExitLimit) {
          timedOut("the renderer did not exit within " + std::to_string(kExitLimit.count()) +
                   " s of the shutdown");
        }
        break;
      case Phase::starting:
      case Phase::done: break;
    }
  }

  void progress(Clock::time_point now) {
    const std::uint64_t read = frames_->reader().framesRead();
    const double rate =
        static_cast<double>(read - readAtProgress_) / secondsOf(now - lastProgress_);
    const std::optional<receiver::Status>& s = status_.latest();
    say("%5.1f s  %-22s  status %-8s  published %" PRIu64 "  read %" PRIu64
        " (%.0f/s)  dropped %" PRIu64 "\n",
        secondsOf(now - runStart_), phaseName(phase_), s ? s->state.c_str() : "-",
        frames_->framesPublished(), read, rate, s ? s->droppedFrames : 0);
    if (viewer_) viewer_->describe(rate, s ? s->state : "-");
    readAtProgress_ = read;
    lastProgress_ = now;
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
        pollRenderer();
        if (status_.poll()) noteStatus();
      }
      const bool newer = frames_->readNewer();
      if (frames_->reader().broken()) {
        timedOut("the renderer's frame stream " + stream_->path() +
                 " broke: the file shrank, or its frame sequence is not a producer's");
      }
      if (newer && viewer_) viewer_->show(receiver::imageOf(*stream_, frames_->lastFrame()));
      advance(now - last, now);
      last = now;
      if (now >= nextProgress) {
        progress(now);
        nextProgress = now + kProgressInterval;
      }
      if (!newer) std::this_thread::sleep_for(kIdleWait);
    }
    summary_.seconds = secondsOf(Clock::now() - runStart_);
    if (status_.poll()) noteStatus();
    while (frames_->readNewer()) {
    }
  }

  void countFramesPerPresentation() {
    const std::vector<std::uint64_t>& sequences = frames_->sequencesRead();
    auto& shown = summary_.presentations;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::uint64_t from = shown[i].firstFrameSequence;
      const std::uint64_t to = i + 1 < shown.size() ? shown[i + 1].firstFrameSequence
                                                    : std::numeric_limits<std::uint64_t>::max();
      for (const std::uint64_t s : sequences) shown[i].framesRead += s >= from && s < to;
    }
  }

  void readProbeReport() {
    const std::string copy = platform::paths::join(setup_.outputFolder, "isolation-probe.json");
    platform::files::removeItem(copy);
    summary_.probeReportPath = copy;
    const receiver::DocumentText report = receiver::readDocument(probeReport_);
    if (report.outcome != receiver::DocumentText::Outcome::read) return;
    writeText(copy, report.text);
    summary_.probe = parseProbeReport(report.text);
  }

  void finish() {
    Summary& s = summary_;
    const receiver::FrameReader& reader = frames_->reader();
    if (recording_) {
      const PlayedFrames video = recording_->finish(kExitLimit);
      s.recording = std::filesystem::absolute(*setup_.options.record);
      s.recordedFrames = video.frames;
      s.recordedSeconds = video.spanSeconds;
    }
    s.sessionID = setup_.sessionID;
    s.buildID = setup_.buildID;
    s.width = stream_->descriptor().width;
    s.height = stream_->descriptor().height;
    s.launcherPID = renderer_->pid();
    s.launcherExit = *renderer_->poll();
    s.framesPublished = frames_->framesPublished();
    s.framesRead = reader.framesRead();
    s.framesSkipped = reader.framesSkipped();
    s.tornReadsRetried = reader.tornReadsRetried();
    s.tornFramesAccepted = frames_->tornFramesAccepted();
    s.framesChecked = frames_->framesChecked();
    s.latency = receiver::summarize(frames_->latenciesNs());
    if (const auto& status = status_.latest()) {
      s.framesCompleted = status->completedFrames;
      s.framesDropped = status->droppedFrames;
    }
    countFramesPerPresentation();
    readProbeReport();
    s.dataFolder = setup_.folders.dataFolder;
    s.playerLog = playerLogOf(setup_.folders.logsFolder, renderer_->pid());
    s.gpu = gpuOf(s.playerLog);

    if (frames_->lastFrame().sequence == 0) throw RunError("the renderer published no frame");
    s.lastFrame = platform::paths::join(setup_.outputFolder, "last-frame.png");
    s.contactSheet = platform::paths::join(setup_.outputFolder, "contact-sheet.png");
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
    writeText(platform::paths::join(setup_.outputFolder, "summary.txt"), summaryText(s));
    writeText(platform::paths::join(setup_.outputFolder, "summary.json"), summaryJson(s));
  }

  const RunSetup& setup_;
  const std::atomic<bool>& interrupted_;
  SessionFolder session_;
  std::string probeReport_;
  std::string rendererOutput_;
  EmptyFileSweeper outputSweeper_;
  // Declared after the session directory and the sweeper, so that the renderer is
  // gone before the directory is removed and its output is looked at.
  std::optional<RendererProcess> renderer_;
  std::optional<receiver::Stream> stream_;
  std::optional<FrameWatch> frames_;
  std::unique_ptr<Viewer> viewer_;
  std::unique_ptr<FramePipeline> recording_;
  receiver::StatusWatch status_;
  Show show_;
  Summary summary_;

  Phase phase_ = Phase::starting;
  double showTime_ = 0;
  double nextControl_ = 0;
  Clock::time_point nextEnvelope_;
  bool speaking_ = false;
  std::uint64_t controlSequence_ = 0;
  std::uint64_t envelopeSequence_ = 0;
  Clock::time_point gateSince_;
  Clock::time_point runStart_ = Clock::now();
  std::uint64_t publishedWhenHidden_ = 0;
  Clock::time_point lastProgress_;
  std::uint64_t readAtProgress_ = 0;
};

}  // namespace

Summary runHost(const RunSetup& setup, const std::atomic<bool>& interrupted) {
  return HostRun(setup, interrupted).run();
}

}  // namespace host
