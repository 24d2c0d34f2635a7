#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/exec_vectors.h"

namespace kobal::test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The display number Xvfb writes, with a newline, once it takes connections.
std::string readDisplayNumber(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[16];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return {};
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(std::string& missing) {
  const std::string program = findOnPath("Xvfb");
  if (program.empty()) {
    missing = "Xvfb is not installed (Debian package xvfb)";
    return nullptr;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const int childEnd = 3;
  const ExecVectors vectors(program,
                            {"-displayfd", std::to_string(childEnd), "-nolisten", "tcp",
                             "-screen", "0", "1280x1024x24"},
                            {});
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Gone with the test, even when the test dies.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (pipeFds[1] == childEnd) {
      ::fcntl(childEnd, F_SETFD, 0);
    } else {
      ::dup2(pipeFds[1], childEnd);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execve(program.c_str(), vectors.argv(), vectors.envp());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("fork failed");
  }
  const std::string number = readDisplayNumber(pipeFds[0]);
  ::close(pipeFds[0]);
  std::unique_ptr<Xvfb> server(new Xvfb(pid, ":" + number));
  if (number.empty()) throw std::runtime_error(program + " did not start a display");
  return server;
}

Xvfb::~Xvfb() {
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kobal::test
