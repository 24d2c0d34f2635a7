#include "player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kobal::test {

PlayerProcess::PlayerProcess(const std::vector<std::string>& arguments, const PlayerIO& io,
                             const std::string& executable) {
  // A player that has ended must fail a write, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (io.inputClosed) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, pipe[0], STDIN_FILENO);
  }
  if (io.outputDescriptor >= 0) {
    posix_spawn_file_actions_adddup2(&actions, io.outputDescriptor, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, io.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(),
                                    environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[0]);
  input_ = pipe[1];
  if (spawned != 0) {
    ::close(input_);
    throw std::runtime_error("cannot start " + executable);
  }
}

PlayerProcess::~PlayerProcess() {
  closeInput();
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool PlayerProcess::send(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(input_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void PlayerProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::optional<int> PlayerProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto limit = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= limit) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      status_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> sessionArguments(const std::string& directory,
                                          std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--session-dir", directory, "--session-id", "session-1",
                                        "--build-id", "build-1", "--plugin", KOBAL_PLUGIN_PATH};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

}  // namespace kobal::test
