// A program run as a child process with pipes on its standard input and output.
// Killed and reaped when the owner goes, so that a failed test leaves nothing
// running.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kobal::test {

class ChildProcess {
 public:
  // Throws std::runtime_error when the program cannot be started. With
  // `mergeErrors`, its standard error goes to the same pipe as its output.
  explicit ChildProcess(const std::vector<std::string>& argv, bool mergeErrors = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The next line of its output, without the newline; absent at its end or after
  // `timeoutMs` without one.
  std::optional<std::string> readLine(int timeoutMs);
  bool writeLine(const std::string& line);
  // Whether it has exited (reaping it when it has).
  bool exited();
  // Waits for its exit: the exit status, or -1 when it was killed by a signal.
  int wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;   // its standard input
  int output_ = -1;  // its standard output
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace kobal::test
