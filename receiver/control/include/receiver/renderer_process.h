// The renderer as the host runs it: renderer-launcher started in a process group of
// its own (the launcher becomes the sandbox runner and then the engine player; the
// runner's helpers run in sessions of their own and come back to the host, a child
// subreaper, when the player ends), its standard input a pipe for the host's
// messages, its standard output and error on a descriptor of the caller's.
// Move-only; whoever holds it last makes sure that nothing it started is left
// running or unreaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace receiver {

// How a process ended.
struct ExitStatus {
  int code = -1;   // its exit status when it exited, else -1
  int signal = 0;  // the signal that ended it, else 0
  std::string describe() const;
};

class RendererProcess {
 public:
  // Starts `launcher` with `arguments`, its standard output and error on `output`
  // (-1: /dev/null). Throws ControlError (cannotStart) when it cannot.
  RendererProcess(const std::string& launcher, const std::vector<std::string>& arguments,
                  int output);
  RendererProcess(RendererProcess&& other) noexcept;
  RendererProcess& operator=(RendererProcess&&) = delete;
  RendererProcess(const RendererProcess&) = delete;
  RendererProcess& operator=(const RendererProcess&) = delete;
  // Closes the input and kills and reaps whatever of the group still runs.
  ~RendererProcess();

  pid_t pid() const noexcept { return pid_; }

  // Queues `line` and a newline and writes what the pipe takes without waiting.
  // False once the renderer no longer reads its input.
  bool send(std::string_view line);
  // Writes what is queued; false once the renderer no longer reads.
  bool flush();
  bool queued() const noexcept { return !pending_.empty(); }
  // Flushes what is queued (waiting up to `timeout`) and closes the input.
  void closeInput(std::chrono::milliseconds timeout);

  // Reaps the launcher if it has ended; its status then.
  const std::optional<ExitStatus>& poll();
  // Waits up to `timeout` for the launcher to end; absent when it did not.
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
  // Kills the whole group and reaps the launcher.
  ExitStatus kill();
  // Once the launcher has ended: waits a little for the rest of what the launch
  // started (the runner's helpers, and children of the renderer's that came back to
  // this process, which is a child subreaper) to go and reaps it, then kills and reaps
  // what is left. Children this process had before the start are left alone. Once.
  void reapGroup() noexcept;
  // Whether kill() ended it (rather than the renderer itself).
  bool killed() const noexcept { return killed_; }

 private:
  pid_t pid_ = -1;
  platform::UniqueFd input_;
  std::string pending_;
  std::optional<ExitStatus> status_;
  bool killed_ = false;
  std::vector<pid_t> before_;  // this process's children when the renderer started
  bool groupReaped_ = false;
};

}  // namespace receiver
