/*
 * Starts a helper program as a child process and controls its end with a signal and waits. Both
 * ways of starting it make the write end of a pipe its standard output, then meet in awaitReady,
 * which returns once one byte arrives. Ending it takes two steps, kill and then reap; in between,
 * a zombie still holds the pid, and reaped_ turns later calls of either into no-ops.
 */
#include "plugin/watch/host_process.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/pipe.h"
#include "support/subprocess.h"

extern char** environ;

namespace test {
void installHostExecutable(const std::string& path) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(KOBAL_WATCH_HOST_PATH, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms(0755));
}

HostProcess::HostProcess(const std::string& executable, const std::string& commandName) {
  Pipe ready;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ready.write, STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  if (!commandName.empty()) argv.push_back(const_cast<char*>(commandName.c_str()));
  argv.push_back(nullptr);
  const int failed =
      ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + executable);
  // With the parent's own write end open, a child that died before writing would leave the read
  // blocked instead of at end of file.
  ready.closeWrite();
  awaitReady(ready.read);
}

HostProcess::HostProcess(pid_t pid, int readyPipe) : pid_(pid) { awaitReady(readyPipe); }

std::optional<HostProcess> HostProcess::withPid(const std::string& executable, pid_t pid) {
  Pipe ready;
  char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  std::uint64_t wanted = static_cast<std::uint64_t>(pid);
  clone_args args{};
  // The plain waits in kill and reap find a cloned child only if its exit signal is SIGCHLD.
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
  args.set_tid_size = 1;
  const long child = ::syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    // Raw system calls only: this child of a bare clone may not touch the C library's
    // or a sanitizer's state before it replaces itself.
    ::syscall(SYS_dup3, ready.write, STDOUT_FILENO, 0);
    ::syscall(SYS_execve, executable.c_str(), argv, environ);
    ::syscall(SYS_exit_group, 127);
  }
  // Absent covers only a refused clone; a failed exec exits with 127, closes the pipe without a
  // byte and makes awaitReady throw.
  if (child < 0) return std::nullopt;
  ready.closeWrite();
  return HostProcess(static_cast<pid_t>(child), ready.read);
}

void HostProcess::awaitReady(int readyPipe) {
  char byte = 0;
  ssize_t got;
  do {
    got = ::read(readyPipe, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) {
    // Throwing out of a constructor skips the destructor, so the child has to be ended here.
    kill();
    reap();
    throw std::runtime_error("host process did not start");
  }
}

HostProcess::HostProcess(HostProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(std::exchange(other.reaped_, true)) {}

HostProcess::~HostProcess() {
  if (pid_ > 0 && !reaped_) {
    kill();
    reap();
  }
}

void HostProcess::kill() {
  // Once reaped, the pid may belong to an unrelated process, which the signal would hit.
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
}

void HostProcess::reap() {
  if (reaped_) return;
  test::reap(pid_);
  reaped_ = true;
}

}  // namespace test
