/*
 * Starts a program with its standard input and output on two pipes and talks to it line by line.
 * The constructor keeps the parent's end of each pipe; bytes read past a newline wait in a buffer
 * for the next readLine. Both exited and wait record the exit status once, and that record stops a
 * process already reaped from being waited for or killed again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kobal::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool mergeErrors) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps the original descriptors out of the child; otherwise it would hold the
  // write end of its own input and never see it end. The copies made by dup2 stay open.
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    throw std::runtime_error("pipe failed");
  }
  // A child that has gone must make writeLine fail, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // An ignored signal stays ignored across exec, so the child is given SIGPIPE's default action
  // back.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  if (mergeErrors) posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
  // The pointers borrow from argv, which outlives the spawn. The first entry must be a path, as
  // posix_spawn does not search PATH.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  // The destructor does not run when a constructor throws, so the pipes are closed here.
  if (spawned != 0) {
    pid_ = -1;
    ::close(input_);
    ::close(output_);
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  ::close(input_);
  ::close(output_);
  // Once a status is recorded the identifier may belong to another process, so no signal is sent.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs) {
  for (;;) {
    // One read may bring several lines; those already buffered are returned without polling.
    if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd ready{output_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::writeLine(const std::string& line) {
  const std::string text = line + "\n";
  // A partial write counts as failure too.
  return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ChildProcess::exited() {
  if (status_) return true;
  int raw = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs.
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return true;
}

int ChildProcess::wait() {
  if (!status_) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return *status_;
}

}  // namespace kobal::test
