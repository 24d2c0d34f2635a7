/*
 * Starts a renderer, feeds it messages and works out how it ended. The constructor checks the
 * launcher and the runner before it makes the session directory, then spawns the process with the
 * arguments built here. Messages get their sequence here and go through sendLine() to the
 * process's input pipe. stop() and kill() share one ending: kill what runs, reap the group, read
 * the status and log, remove the session directory.
 */
#include "receiver/renderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/paths.h"
#include "platform/uuid.h"
#include "receiver/control_error.h"
#include "receiver/player_log.h"

namespace receiver {
namespace {

// The player's line when the host it is to watch is not the host application
// ("UnityPlayer: process <pid> is not the host application; ...").
constexpr std::string_view kRefusedHostLine = " is not the host application";
// How long the input may take to drain when the renderer is stopped.
constexpr auto kInputFlushLimit = std::chrono::seconds(2);

// The path is returned with its links resolved, and enginePath() is derived from it, so launcher
// and engine come from the same real bundle even when `bundle` is a link.
std::string launcherOf(const std::string& bundle) {
  const std::string launcher = platform::paths::join(bundle, "Contents/MacOS/renderer-launcher");
  const std::optional<std::string> real = platform::paths::realPath(launcher);
  if (!real || ::access(real->c_str(), X_OK) != 0) {
    throw ControlError(ControlErrorKind::noLauncher, "no renderer at " + bundle + " (" + launcher +
                                                         " is missing or not executable)");
  }
  return *real;
}

// The file the renderer's standard output and error go to, kept open for reading its
// end: made anew, never through a link.
platform::UniqueFd openOutput(const std::string& path) {
  if (path.empty()) return {};
  // Opened for reading too, because outputLines() reads through this same descriptor. The renderer
  // shares its file position, which outputLines() moves; O_APPEND keeps the renderer's writes at
  // the end regardless.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    throw ControlError(
        ControlErrorKind::cannotStart,
        "cannot open " + path + " for the renderer's output: " + std::strerror(errno));
  }
  return fd;
}

std::vector<std::string> arguments(const RendererOptions& o, const std::string& session,
                                   const std::string& engine, const std::string& report) {
  std::vector<std::string> list = {"--session-dir", session,      "--session-id",
                                   o.sessionID,     "--build-id", o.buildID};
  // A hostPID of 0 passes this process's id, 1234 passes 1234, and a negative one leaves the
  // option out, so no host is named.
  if (o.hostPID >= 0) {
    const std::int32_t host = o.hostPID != 0 ? o.hostPID : static_cast<std::int32_t>(::getpid());
    list.insert(list.end(), {"--host-pid", std::to_string(host)});
  }
  if (o.hideWindows) list.emplace_back("--hide-windows");
  if (o.probe) list.insert(list.end(), {"--probe", o.probe->denied, engine, report});
  list.insert(list.end(), o.arguments.begin(), o.arguments.end());
  return list;
}

}  // namespace

const char* describe(EndReason reason) {
  switch (reason) {
    case EndReason::shutdown: return "the renderer stopped after the shutdown";
    case EndReason::refusedHost: return "the renderer refused to watch this host";
    case EndReason::ended: return "the renderer ended on its own";
    case EndReason::killed: return "the renderer did not stop in time and was killed";
  }
  return "";
}

EndReason endReasonOf(const ExitStatus& status, bool killed, bool shutdownSent,
                      const std::vector<std::string>& logTail) {
  // The order decides: a kill by the host outranks whatever the status or log says. The log is
  // searched only after an unclean end, so exit code 1 with the refusal line gives refusedHost
  // even if "shutdown" was sent. Exit code 0 gives shutdown if it was sent, else ended.
  if (killed) return EndReason::killed;
  const bool clean = status.signal == 0 && status.code == 0;
  if (!clean) {
    for (const std::string& line : logTail) {
      if (line.find(kRefusedHostLine) != std::string::npos) return EndReason::refusedHost;
    }
  }
  return clean && shutdownSent ? EndReason::shutdown : EndReason::ended;
}

std::string sandboxRunnerOf(const std::string& bundle) {
#if defined(__APPLE__)
  (void)bundle;
  return "/usr/bin/sandbox-exec";
#else
  // The runner is looked for beside the real bundle, not beside a link to it; a path that cannot
  // be resolved is used as given.
  const std::string real = platform::paths::realPath(bundle).value_or(bundle);
  return platform::paths::join(platform::paths::deletingLastComponent(real),
                               KOBAL_RUNNER_IN_PREFIX);
#endif
}

Renderer::Renderer(RendererOptions options)
    : options_(std::move(options)),
      folders_(rendererFolders()),
      launcher_(launcherOf(options_.bundle)),
      logs_(openRendererFolder(folders_.logsFolder)) {
  const std::string runner = sandboxRunnerOf(options_.bundle);
  if (::access(runner.c_str(), X_OK) != 0) {
    throw ControlError(ControlErrorKind::noRunner,
                       "the renderer's sandbox runner " + runner + " is missing or not executable");
  }
  // The id must be settled before the next steps: it names the directory, goes into the arguments
  // and is repeated in every control message and envelope.
  if (options_.sessionID.empty()) options_.sessionID = platform::newUUID();
  // From here on a throw leaves no directory behind, since session_ is already built and removes
  // it when it is destroyed.
  session_.emplace(openRendererFolder(folders_.sessionsFolder), options_.sessionID);
  output_ = openOutput(options_.outputFile);
  process_.emplace(launcher_, arguments(options_, session_->path(), enginePath(), probeReport()),
                   output_.get());
}

Renderer::~Renderer() {
  process_.reset();
  removeSession();
}

std::string Renderer::enginePath() const {
  // Two components come off: "/opt/Renderer.app/Contents/MacOS/renderer-launcher" becomes
  // "/opt/Renderer.app/Contents", then "/opt/Renderer.app/Contents/MacOS/UnityPlayer".
  return platform::paths::join(
      platform::paths::deletingLastComponent(platform::paths::deletingLastComponent(launcher_)),
      "MacOS/UnityPlayer");
}

std::string Renderer::probeReport() const {
  if (!options_.probe) return {};
  if (!options_.probe->report.empty()) return options_.probe->report;
  return platform::paths::join(session_->path(), "isolation-probe.json");
}

bool Renderer::sendLine(std::string_view line) { return process_->send(line); }

std::uint64_t Renderer::sendControl(AvatarControl control) {
  // Replaces whatever sequence the caller set. Counting up first makes the first message 1, which
  // leaves 0 free to mean failure. A failed send still uses up its number.
  control.sequence = ++controlSequence_;
  return sendLine(controlText(options_.sessionID, options_.revision, control)) ? control.sequence
                                                                               : 0;
}

std::uint64_t Renderer::sendPlayback(PlaybackState playback) {
  // Envelopes count separately from control messages, so both streams start at 1.
  playback.sequence = ++playbackSequence_;
  return sendLine(envelopeText(options_.sessionID, playback)) ? playback.sequence : 0;
}

bool Renderer::shutdown() {
  if (!shutdownSent_) {
    // Set before sending, so "shutdown" is tried once even if the send fails; later calls return
    // the first result, as the input is closed by then.
    shutdownSent_ = true;
    shutdownRead_ =
        sendLine(shutdownText(options_.sessionID, options_.revision, ++controlSequence_));
    process_->closeInput(kInputFlushLimit);
  }
  return shutdownRead_;
}

RendererEnd Renderer::stop(std::chrono::milliseconds deadline) {
  // A renderer that has already ended gets no "shutdown", so its end is not mistaken for an answer
  // to one. Otherwise draining the input may take up to 2 seconds before the deadline starts: with
  // a deadline of 5 seconds, the kill can come after about 7.
  if (!process_->poll()) {
    shutdown();
    if (!process_->wait(deadline)) process_->kill();
  }
  return kill();
}

RendererEnd Renderer::kill() {
  process_->kill();
  // The group is reaped before the session directory goes, so that no leftover helper is still
  // using it.
  process_->reapGroup();
  RendererEnd ended = end();
  removeSession();
  return ended;
}

RendererEnd Renderer::end() {
  RendererEnd ended;
  // While it still runs, the answer is only the defaults: code -1, reason ended and no log lines.
  if (!process_->poll()) return ended;
  ended.status = *process_->poll();
  ended.logTail = logLines(LogPart::tail);
  ended.reason = endReasonOf(ended.status, process_->killed(), shutdownSent_, ended.logTail);
  return ended;
}

std::string Renderer::playerLog() const {
  // Looked up on each call, because the engine may not have made its log yet the last time.
  const std::optional<std::string> name = playerLogName(logs_, process_->pid());
  return name ? platform::paths::join(logs_.path(), *name) : std::string();
}

std::vector<std::string> Renderer::logLines(LogPart part) const {
  const std::optional<std::string> name = playerLogName(logs_, process_->pid());
  return name ? playerLogLines(logs_, *name, part) : std::vector<std::string>();
}

std::vector<std::string> Renderer::outputLines(LogPart part) const {
  if (!output_) return {};
  // A failed seek gives -1, which boundedLines() treats as an empty file.
  const off_t size = ::lseek(output_.get(), 0, SEEK_END);
  return boundedLines(output_.get(), size, part);
}

void Renderer::removeSession() noexcept {
  if (session_) session_->remove();
}

}  // namespace receiver
