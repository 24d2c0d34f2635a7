// The renderer as a host starts and drives it: a session directory made in the
// renderer's data folder (stale_sessions.h sweeps those of renderers that are gone),
// renderer-launcher started from a Renderer.app with that session, this process (or
// another) as the host to watch, window hiding and the isolation probe as asked; the
// control messages and playback envelopes sent on its standard input with their
// sequences filled in; and at the end "shutdown", a wait with a deadline, the whole
// process group killed if it has not stopped, reaped, and the session directory
// removed. How it ended is told from its exit and the last lines of its engine log,
// read the guarded way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/open_folder.h"
#include "platform/unique_fd.h"
#include "receiver/folder_file.h"
#include "receiver/messages.h"
#include "receiver/renderer_folders.h"
#include "receiver/renderer_process.h"
#include "receiver/session_folder.h"

namespace receiver {

struct IsolationProbe {
  std::string denied;  // a readable file the sandbox must deny
  std::string report;  // where the report goes; empty: "isolation-probe.json" in the session
};

struct RendererOptions {
  std::string bundle;     // the Renderer.app to start
  std::string sessionID;  // empty: a new UUID
  std::string buildID = "kobal-receiver";
  std::string revision = "kobal-receiver.1";  // the "revision" of every control message
  std::int32_t hostPID = 0;  // the host the renderer watches; 0: this process; -1: none
  bool hideWindows = true;
  std::optional<IsolationProbe> probe;
  std::vector<std::string> arguments;  // further engine arguments ("--width", "256", ...)
  std::string outputFile;              // its standard output and error; empty: discarded
};

enum class EndReason {
  shutdown,     // it stopped after the shutdown, with status 0
  refusedHost,  // it refused to watch this host and stopped
  ended,        // it ended on its own (a failure: see its status and log)
  killed,       // it did not stop in time and was killed
};

// The sentence for a reason ("the renderer refused to watch this host").
const char* describe(EndReason reason);

struct RendererEnd {
  ExitStatus status;
  EndReason reason = EndReason::ended;
  std::vector<std::string> logTail;  // the last lines of its engine log
};

// The reason for an end: `killed` when the host killed it, otherwise from its status,
// whether "shutdown" had been sent, and its log's last lines.
EndReason endReasonOf(const ExitStatus& status, bool killed, bool shutdownSent,
                      const std::vector<std::string>& logTail);

// Where the launcher of `bundle` finds the sandbox runner: beside the bundle, as
// `cmake --install` lays them out ("<folder of the bundle>/libexec/kobal/sandbox-exec").
std::string sandboxRunnerOf(const std::string& bundle);

class Renderer {
 public:
  // Starts the renderer. Throws ControlError: no home, a folder that cannot be made
  // or is a link, a missing launcher or runner (named), a launch that fails.
  explicit Renderer(RendererOptions options);
  Renderer(Renderer&&) = delete;
  Renderer& operator=(Renderer&&) = delete;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // Kills and reaps whatever of it still runs and removes the session directory.
  ~Renderer();

  const RendererFolders& folders() const noexcept { return folders_; }
  const std::string& sessionID() const noexcept { return options_.sessionID; }
  const std::string& sessionDirectory() const noexcept { return session_->path(); }
  const std::string& launcherPath() const noexcept { return launcher_; }
  std::string enginePath() const;
  std::string probeReport() const;  // empty without the probe
  pid_t pid() const noexcept { return process_->pid(); }

  // Queues `line` (one message, without its newline) and writes what the pipe takes
  // without waiting. False once the renderer no longer reads its input.
  bool sendLine(std::string_view line);
  bool flush() { return process_->flush(); }
  bool queued() const noexcept { return process_->queued(); }
  // Sends the state message, with the next control sequence; answers that sequence,
  // or 0 when the renderer no longer reads.
  std::uint64_t sendControl(AvatarControl control);
  // Sends the envelope, with the next playback sequence; answers it, or 0.
  std::uint64_t sendPlayback(PlaybackState playback);
  std::uint64_t controlSequence() const noexcept { return controlSequence_; }

  // Its status once it has ended (reaped now if it has); absent while it runs.
  const std::optional<ExitStatus>& poll() { return process_->poll(); }
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout) {
    return process_->wait(timeout);
  }
  // Sends "shutdown" with the next control sequence and closes its input (once);
  // false when the renderer no longer read it. Returns without waiting for the end.
  bool shutdown();
  // Sends "shutdown" unless it was sent, waits up to `deadline`, kills it when it has
  // not stopped, reaps it and removes the session directory.
  RendererEnd stop(std::chrono::milliseconds deadline);
  // Kills it now (if it still runs), reaps it and removes the session directory.
  RendererEnd kill();
  // How it ended; only once poll(), wait(), stop() or kill() has seen it end.
  RendererEnd end();

  // The file name of its engine log in the Logs folder, and its path; empty when
  // there is none yet.
  std::string playerLog() const;
  // The first or the last lines of its engine log and of its output.
  std::vector<std::string> logLines(LogPart part) const;
  std::vector<std::string> outputLines(LogPart part) const;

 private:
  void removeSession() noexcept;

  RendererOptions options_;
  RendererFolders folders_;
  std::string launcher_;
  platform::files::OpenFolder logs_;
  std::optional<SessionFolder> session_;
  platform::UniqueFd output_;
  // Last, so that it is gone before the session directory is removed.
  std::optional<RendererProcess> process_;
  std::uint64_t controlSequence_ = 0;
  std::uint64_t playbackSequence_ = 0;
  bool shutdownSent_ = false;
  bool shutdownRead_ = false;
};

}  // namespace receiver
