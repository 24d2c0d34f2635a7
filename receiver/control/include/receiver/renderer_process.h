// The renderer as the host runs it: renderer-launcher started in a process group of
// its own (the launcher becomes the sandbox runner and then the engine player; the
// runner's helpers run in sessions of their own and come back to the host, a child
// subreaper, when the player ends), its standard input a pipe for the host's
// messages, its standard output and error appended to a file. Move-only; whoever
// holds it last makes sure that nothing it started is left running or unreaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace host {

// How a process ended.
struct ExitStatus {
  int code = -1;   // its exit status when it exited, else -1
  int signal = 0;  // the signal that ended it, else 0
  std::string describe() const;
};

class RendererProcess {
 public:
  // Starts `launcher` with `arguments`. Throws std::runtime_error when it cannot.
  RendererProcess(const std::string& launcher, const std::vector<std::string>& arguments,
                  const std::string& outputFile);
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

 private:
  // Waits a little for the rest of what the launch started (the runner's helpers) to
  // go and reaps it, then kills and reaps what is left.
  void endGroup() noexcept;

  pid_t pid_ = -1;
  platform::UniqueFd input_;
  std::string pending_;
  std::optional<ExitStatus> status_;
};

}  // namespace host
