// Processes that play the host for the watch tests: a copy of a small helper program
// under the executable name a test chooses, started as a child of the test.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace test {

// Copies the helper program to `path` (mode 0755).
void installHostExecutable(const std::string& path);

class HostProcess {
 public:
  // Starts `executable` and waits until it runs; `commandName`, when not empty,
  // becomes its command name. Throws when it cannot be started.
  explicit HostProcess(const std::string& executable, const std::string& commandName = "");
  // Starts it under exactly `pid`; absent when the kernel refuses (no privilege to
  // choose identifiers, or `pid` is taken).
  static std::optional<HostProcess> withPid(const std::string& executable, pid_t pid);

  HostProcess(HostProcess&& other) noexcept;
  HostProcess& operator=(HostProcess&&) = delete;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess();  // kills and reaps it if that has not happened

  pid_t pid() const { return pid_; }
  // Kills it and waits until it has exited, leaving a zombie until reap().
  void kill();
  void reap();

 private:
  HostProcess(pid_t pid, int readyPipe);
  void awaitReady(int readyPipe);

  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace test
