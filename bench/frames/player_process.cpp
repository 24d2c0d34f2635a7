/*
 * Starts a child with a pipe as its standard input, writes lines to it and collects its exit
 * status. Closing the pipe tells the child that its input has ended; a child not yet reaped at
 * destruction is killed and waited for.
 */
#include "player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kobal::bench {

PlayerProcess::PlayerProcess(const std::vector<std::string>& argv) {
  // A player that has gone must make sendLine fail, not end the benchmark.
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the child gets the default action back.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard input loses close-on-exec while both original ends keep it, so the child
  // holds no write end that would hide the end of input.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  input_ = toChild[1];
  // The destructor does not run when the constructor throws, so the write end is closed here.
  if (spawned != 0) {
    ::close(input_);
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

PlayerProcess::~PlayerProcess() {
  if (input_ >= 0) ::close(input_);
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool PlayerProcess::sendLine(const std::string& line) {
  const std::string text = line + "\n";
  // A partial write counts as failure too.
  return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool PlayerProcess::finish() {
  ::close(input_);
  // Keeps the destructor from closing the descriptor again.
  input_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kobal::bench
