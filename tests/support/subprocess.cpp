/*
 * Starts a child, talks to it over pipes and reaps it. Redirections become a list of descriptor
 * actions, carried out either by posix_spawn or, when there is a beforeExec hook, by a forked
 * child that reports failures through a pipe. The caller's pipe ends are then kept for sending and
 * reading. The status is stored once the child is reaped, and from then on its pid is neither
 * signalled nor waited for, since the system may give the number to another process.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/pipe.h"

extern char** environ;

namespace test {
namespace {

// What the child does to its descriptors before exec, prepared by the caller so that
// the forked child only makes system calls.
struct FileAction {
  enum class Kind { dup, open, close } kind;
  int from = -1;  // dup: the descriptor copied
  // The child's descriptor that the action sets or closes, used by each kind.
  int to = -1;
  const char* path = nullptr;  // open
  int flags = 0;
};

// The set-up steps of the child's own, below the ones of beforeExec; reported with
// errno through a pipe.
enum InternalStep : int { kExec = -1, kRedirect = -2 };

// How long a forked child may take from the fork to its exec.
constexpr std::chrono::milliseconds kExecLimit = std::chrono::seconds(30);

// The -1 makes a second call do nothing.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Gives the null-terminated array that exec expects. The pointers lead into `texts`, which must
// outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

[[noreturn]] void waitFailed() {
  throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
}

// Waits for `pid`, retrying on EINTR; false with errno set when there is no such child.
bool reapQuietly(pid_t pid, int& raw) noexcept {
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Reaps `pid` if it has ended; retries on EINTR.
std::optional<ExitStatus> reapIfEnded(pid_t pid) {
  for (;;) {
    int raw = 0;
    // With WNOHANG, 0 means the child is still running.
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) return ExitStatus{raw};
    if (done == 0) return std::nullopt;
    if (errno != EINTR) waitFailed();
  }
}

// Waits for the end of `pid` on `pidfd`, which becomes readable then, or where the
// kernel gives none, by asking every few milliseconds.
std::optional<ExitStatus> waitWithin(pid_t pid, int pidfd, std::chrono::milliseconds timeout) {
  const auto limit = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the time is checked, so a child that has already ended is reaped even with a
    // timeout of 0.
    if (auto ended = reapIfEnded(pid)) return ended;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

// Gives -1 where the kernel lacks the call; waitWithin then falls back to asking at intervals.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Sends the step and errno to the parent in one small write. errno is copied first because the
// write may change it. _exit skips exit handlers and the flushing of stdio buffers copied from the
// parent.
[[noreturn]] void failStep(int pipe, int step) {
  const int report[2] = {step, errno};
  [[maybe_unused]] auto ignored = ::write(pipe, report, sizeof report);
  ::_exit(127);
}

bool applyInChild(const std::vector<FileAction>& actions) {
  for (const FileAction& action : actions) {
    switch (action.kind) {
      case FileAction::Kind::dup:
        // dup2 onto the same number does nothing and would leave a close-on-exec flag set, so the
        // flag is cleared directly.
        if (action.from == action.to) {
          if (::fcntl(action.to, F_SETFD, 0) != 0) return false;
        } else if (::dup2(action.from, action.to) < 0) {
          return false;
        }
        break;
      case FileAction::Kind::open: {
        const int fd = ::open(action.path, action.flags | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, action.to) < 0) return false;
        if (fd != action.to) ::close(fd);
        break;
      }
      // The result is ignored: a descriptor that was not open is already as wanted.
      case FileAction::Kind::close: ::close(action.to); break;
    }
  }
  return true;
}

}  // namespace

bool ExitStatus::exited() const { return WIFEXITED(raw); }
// A child that exits with 3 has code 3 and signal 0; one ended by SIGKILL has code -1 and signal
// 9.
int ExitStatus::code() const { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
int ExitStatus::signal() const { return WIFSIGNALED(raw) ? WTERMSIG(raw) : 0; }

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Inherited entries that are overridden are left out, so that no name occurs twice because of
    // an override.
    if (!overrides.contains(std::string(text.substr(0, equals)))) result.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
  return result;
}

ExitStatus reap(pid_t pid) {
  int raw = 0;
  if (!reapQuietly(pid, raw)) waitFailed();
  return ExitStatus{raw};
}

std::optional<ExitStatus> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = openPidfd(pid);
  const auto ended = waitWithin(pid, pidfd, timeout);
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

Subprocess::Subprocess(SubprocessOptions options) {
  if (options.argv.empty()) throw std::runtime_error("no program to start");
  start(options);
  // A child whose hook failed has been reaped in start(), so its pid must not be opened any more.
  if (!status_) pidfd_ = openPidfd(pid_);
}

Subprocess::Subprocess(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // _exit keeps the child from running the parent's exit handlers. Only the low 8 bits of the
  // answer reach the parent, so 256 is seen as 0.
  if (pid_ == 0) ::_exit(body());
  pidfd_ = openPidfd(pid_);
}

// Turns the options into actions, starts the child by one of two routes and keeps the caller's
// pipe ends. A failed start throws; a failed hook returns normally with setupFailure_ and status_
// set.
void Subprocess::start(SubprocessOptions& options) {
  // Declared here so that whatever is not released at the end closes on return or on a throw.
  std::optional<Pipe> in, out, err;
  std::vector<FileAction> actions;
  auto redirect = [&](const Redirect& where, int target, std::optional<Pipe>& pipe, bool toChild) {
    switch (where.kind()) {
      case Redirect::Kind::inherit: break;
      case Redirect::Kind::pipe:
        pipe.emplace();
        // Pipe ends are close-on-exec, so the originals vanish at the exec and the child keeps
        // just the copy on `target`.
        actions.push_back({FileAction::Kind::dup, toChild ? pipe->read : pipe->write, target});
        break;
      case Redirect::Kind::descriptor:
        actions.push_back({FileAction::Kind::dup, where.fd(), target});
        break;
      case Redirect::Kind::file:
        // The path is borrowed from `options`, which outlives the actions.
        actions.push_back({FileAction::Kind::open, -1, target, where.path().c_str(),
                           O_WRONLY | O_CREAT | (where.append() ? O_APPEND : O_TRUNC)});
        break;
      case Redirect::Kind::null:
        actions.push_back({FileAction::Kind::open, -1, target, "/dev/null", O_RDWR});
        break;
      case Redirect::Kind::closed: actions.push_back({FileAction::Kind::close, -1, target}); break;
      case Redirect::Kind::output:
        // Copies whatever standard output is when the action runs, so the output's own action has
        // to come earlier in the list.
        actions.push_back({FileAction::Kind::dup, STDOUT_FILENO, target});
        break;
    }
  };
  redirect(options.input, STDIN_FILENO, in, true);
  redirect(options.output, STDOUT_FILENO, out, false);
  redirect(options.errors, STDERR_FILENO, err, false);
  // Holds for the whole process and stays in force after this child has gone.
  if (in) ::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> environment =
      options.environment ? std::move(*options.environment) : environmentWith({});
  const std::vector<char*> argv = pointers(options.argv);
  const std::vector<char*> envp = pointers(environment);

  if (options.beforeExec) {
    // Only system calls in the child: the caller may have other threads.
    Pipe report;
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // An ignored signal stays ignored across exec, so the default is restored explicitly.
      struct sigaction defaults {};
      defaults.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &defaults, nullptr);
      // The hook runs while the caller's descriptors are still in place. Its step numbers are
      // positive, which keeps them apart from the negative internal ones.
      if (const int step = options.beforeExec(); step != 0) failStep(report.write, step);
      if (!applyInChild(actions)) failStep(report.write, kRedirect);
      ::execve(argv[0], argv.data(), envp.data());
      // Reached only when execve fails, as it does not return otherwise.
      failStep(report.write, kExec);
    }
    // While the parent held a write end, the read below could never see the end of the pipe.
    report.closeWrite();
    // The report's end closes at the exec; a child that never gets there (stopped in
    // its hook) fails the start instead of holding the test.
    pollfd reported{report.read, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&reported, 1, static_cast<int>(kExecLimit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      ::kill(pid_, SIGKILL);
      // The constructor is about to throw, so the destructor will not run and the child must be
      // reaped here.
      status_ = reap(pid_);
      throw std::runtime_error("cannot start " + options.argv[0] +
                               ": the child did not reach exec within " +
                               std::to_string(kExecLimit.count() / 1000) + " s");
    }
    int failure[2] = {0, 0};
    ssize_t got;
    do {
      got = ::read(report.read, failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    // A full report means failure; a successful exec closes the pipe and gives 0 bytes.
    if (got == static_cast<ssize_t>(sizeof failure)) {
      status_ = reap(pid_);
      // Internal steps throw, while a hook's step is kept for the caller: a hook that answers 2
      // with EPERM leaves setupFailure_ as {2, EPERM}.
      if (failure[0] < 0) {
        throw std::runtime_error("cannot start " + options.argv[0] + ": " +
                                 std::strerror(failure[1]));
      }
      setupFailure_ = SetupFailure{failure[0], failure[1]};
    }
  } else {
    posix_spawn_file_actions_t fileActions;
    posix_spawn_file_actions_init(&fileActions);
    for (const FileAction& action : actions) {
      switch (action.kind) {
        case FileAction::Kind::dup:
          posix_spawn_file_actions_adddup2(&fileActions, action.from, action.to);
          break;
        case FileAction::Kind::open:
          posix_spawn_file_actions_addopen(&fileActions, action.to, action.path, action.flags,
                                           0600);
          break;
        case FileAction::Kind::close:
          posix_spawn_file_actions_addclose(&fileActions, action.to);
          break;
      }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Puts SIGPIPE back to its default in the child, as sigaction does on the fork route.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned =
        ::posix_spawn(&pid_, argv[0], &fileActions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&fileActions);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + options.argv[0] + ": " + std::strerror(spawned));
    }
  }
  // The child's ends stay in the Pipe objects and close on return. If the parent kept its copy of
  // the output's write end, reading would never reach the end.
  if (in) input_ = Pipe::release(in->write);
  if (out) output_ = Pipe::release(out->read);
  if (err) errors_ = Pipe::release(err->read);
}

Subprocess::~Subprocess() {
  closeIfOpen(input_);
  closeIfOpen(output_);
  closeIfOpen(errors_);
  // Skipped once reaped, since the pid may by then belong to another process.
  if (pid_ > 0 && !status_) {
    // Without throwing, even when something else has reaped it.
    ::kill(pid_, SIGKILL);
    int raw = 0;
    reapQuietly(pid_, raw);
  }
  closeIfOpen(pidfd_);
}

bool Subprocess::send(std::string_view line) {
  if (input_ < 0) return false;
  std::string text(line);
  text.push_back('\n');
  std::size_t done = 0;
  // A pipe may take only part of the text, so the rest is written in further rounds. This blocks
  // while the pipe is full.
  while (done < text.size()) {
    const ssize_t wrote = ::write(input_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The child sees the end of its input after what was already sent; later calls of send() answer
// false.
void Subprocess::closeInput() { closeIfOpen(input_); }

std::optional<std::string> Subprocess::readLine(std::chrono::milliseconds timeout) {
  const auto limit = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already buffered come first, without touching the pipe. If one read brings "a\nb\nc",
    // this call gives "a", the next gives "b", and "c" stays in pending_ until its newline
    // arrives.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (output_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    pollfd readable{output_, POLLIN, 0};
    // Clamped at 0 because poll takes a negative timeout as waiting without limit.
    const int polled = ::poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool Subprocess::readToEnd(std::string& out, std::string& err, std::chrono::milliseconds silence) {
  // poll skips negative descriptors, so a pipe that was not asked for or has ended can keep its
  // place in the array.
  pollfd ends[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int* owned[2] = {&output_, &errors_};
  int open = (output_ >= 0) + (errors_ >= 0);
  while (open > 0) {
    // The limit starts anew in each round, so it bounds a pause and not the total time.
    const int polled = ::poll(ends, 2, static_cast<int>(silence.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      kill();
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      // The end of the pipe and a read error both close this side; the loop goes on until the
      // other has ended too.
      const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        closeIfOpen(*owned[i]);
        ends[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

bool Subprocess::waitFor(std::chrono::milliseconds timeout) {
  // A known status is kept, as a child can be reaped only once.
  if (!status_) status_ = waitWithin(pid_, pidfd_, timeout);
  return status_.has_value();
}

ExitStatus Subprocess::wait() {
  if (!status_) status_ = reap(pid_);
  return *status_;
}

void Subprocess::signal(int number) {
  if (!status_) ::kill(pid_, number);
}

ExitStatus Subprocess::kill() {
  // A child that had already ended keeps its own status, so the result need not show SIGKILL.
  signal(SIGKILL);
  return wait();
}

}  // namespace test
