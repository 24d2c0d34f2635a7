// A program, or a function, run as a child process of a test or a benchmark: its
// standard descriptors pipes to the caller, files or the caller's own; killed and
// reaped when the owner goes, so that a failed test leaves nothing running.
//
// While a child has a pipe on its standard input, this process ignores SIGPIPE (a
// child that has gone makes send() fail instead of ending the caller); the child
// itself starts with SIGPIPE at its default.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

// Where one of the child's standard descriptors leads.
class Redirect {
 public:
  enum class Kind { inherit, pipe, descriptor, file, null, closed, output };

  static Redirect inherit() { return Redirect(Kind::inherit); }  // the caller's own
  static Redirect pipe() { return Redirect(Kind::pipe); }        // a pipe to the caller
  static Redirect descriptor(int fd) { return Redirect(Kind::descriptor, fd); }  // a copy of `fd`
  // `path` opened for writing, made with mode 0600 if missing; truncated unless `append`.
  static Redirect file(std::string path, bool append = false) {
    return Redirect(Kind::file, -1, std::move(path), append);
  }
  static Redirect null() { return Redirect(Kind::null); }  // /dev/null
  static Redirect closed() { return Redirect(Kind::closed); }
  // The same as the child's standard output (for its standard error).
  static Redirect output() { return Redirect(Kind::output); }

  Kind kind() const { return kind_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool append() const { return append_; }

 private:
  explicit Redirect(Kind kind, int fd = -1, std::string path = {}, bool append = false)
      : kind_(kind), fd_(fd), path_(std::move(path)), append_(append) {}

  Kind kind_;
  int fd_;
  std::string path_;
  bool append_;
};

struct SubprocessOptions {
  std::vector<std::string> argv{};  // argv[0]: the program's path (no search of PATH)
  // NAME=VALUE entries; the caller's own environment when absent.
  std::optional<std::vector<std::string>> environment{};
  Redirect input = Redirect::inherit();
  Redirect output = Redirect::inherit();
  Redirect errors = Redirect::inherit();
  // Run in the child between fork and exec, before the redirections. The caller may
  // have other threads, so it may only make async-signal-safe calls (system calls, no
  // allocation, no locks, no logging) and use state prepared before the start. It
  // answers 0 to go on, or a step number above 0 with errno set, which ends the child
  // and is reported by setupFailure(). Without one, the child is started with
  // posix_spawn.
  std::function<int()> beforeExec{};

  // A program driven line by line: pipes on its standard input and output, and with
  // `mergeErrors` its standard error on the output pipe too.
  static SubprocessOptions piped(std::vector<std::string> argv, bool mergeErrors = false) {
    return {.argv = std::move(argv),
            .input = Redirect::pipe(),
            .output = Redirect::pipe(),
            .errors = mergeErrors ? Redirect::output() : Redirect::inherit()};
  }
};

// How a child ended.
struct ExitStatus {
  int raw = 0;  // as waitpid gives it

  bool exited() const;
  // The exit status, -1 when a signal ended it.
  int code() const;
  // The signal that ended it, 0 when it exited.
  int signal() const;
};

// A step of SubprocessOptions::beforeExec that failed, and its errno.
struct SetupFailure {
  int step = 0;
  int error = 0;
};

// The caller's environment with `overrides` (name to value) set over it.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);

// Waits for child `pid`, retrying on EINTR.
ExitStatus reap(pid_t pid);
// Reaps child `pid` once it has ended within `timeout`; absent while it runs.
std::optional<ExitStatus> waitForExit(pid_t pid, std::chrono::milliseconds timeout);

class Subprocess {
 public:
  // Throws std::runtime_error when the program cannot be started or executed.
  explicit Subprocess(SubprocessOptions options);
  // Runs `body` in a forked child, without exec, which exits with what it answers.
  // The same restriction as for beforeExec holds when the caller may have threads.
  explicit Subprocess(const std::function<int()>& body);
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess();  // kills and reaps it if it still runs

  pid_t pid() const { return pid_; }
  // Set when beforeExec failed; the child has then been reaped.
  const std::optional<SetupFailure>& setupFailure() const { return setupFailure_; }

  // Writes `line` and a newline to its standard input; false once it no longer reads.
  bool send(std::string_view line);
  void closeInput();
  // The next line of its standard output, without the newline; absent at the end of
  // the output or when none comes within `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Reads its standard output and error pipes to their ends (once every process holding
  // them has let them go) into `out` and `err`; false, killing it, when neither has
  // anything to read for `silence`.
  bool readToEnd(std::string& out, std::string& err, std::chrono::milliseconds silence);

  // Whether it has ended within `timeout` (reaping it when it has).
  bool waitFor(std::chrono::milliseconds timeout);
  // Waits for its end.
  ExitStatus wait();
  // How it ended, once reaped.
  const std::optional<ExitStatus>& status() const { return status_; }
  // Sends signal `number` unless it has been reaped.
  void signal(int number);
  // Kills it and reaps it.
  ExitStatus kill();

 private:
  void start(SubprocessOptions& options);

  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once it has ended
  int input_ = -1;  // the caller's ends of the pipes asked for
  int output_ = -1;
  int errors_ = -1;
  std::string pending_;  // read from its output, not yet a whole line
  std::optional<ExitStatus> status_;
  std::optional<SetupFailure> setupFailure_;
};

}  // namespace test
