#include "private_home.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/exec_vectors.h"
#include "support/temp_dir.h"
#include "support/throwaway_home.h"

namespace kobal::test {
namespace {

// Steps of the child's set-up after the namespace; a failure reports the step and
// errno through a pipe.
enum Step : int { kOutput = 100, kExec };

[[noreturn]] void failStep(int pipe, int step) {
  const int report[2] = {step, errno};
  [[maybe_unused]] auto ignored = ::write(pipe, report, sizeof report);
  ::_exit(127);
}

}  // namespace

PrivateHome::PrivateHome(const std::string& scratch)
    : scratch_(scratch), home_(scratch + "/home"), passwd_(scratch + "/passwd") {
  if (::mkdir(home_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + home_);
  writeFile(passwd_, passwdWithHome(home_));
}

std::string PrivateHome::dataFolder() const {
  return home_ + "/Library/Application Support/Norvi/BrisaneAvatar";
}

ProgramRun PrivateHome::run(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::seconds timeout) {
  const std::string outputFile = scratch_ + "/output-" + std::to_string(++runs_);
  const PrivateMounts mounts(passwd_);

  const ExecVectors vectors(program, arguments,
                            {{"XDG_CACHE_HOME", home_ + "/.cache"}, {"HOME", home_}});

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only system calls from here on: the parent may have other threads.
    ::close(report[0]);
    if (const auto step = mounts.enter(); step != PrivateMounts::kEntered) {
      failStep(report[1], step);
    }
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) {
      failStep(report[1], kOutput);
    }
    ::execve(program.c_str(), vectors.argv(), vectors.envp());
    failStep(report[1], kExec);
  }

  ::close(report[1]);
  int failure[2] = {0, 0};
  const ssize_t got = ::read(report[0], failure, sizeof failure);
  ::close(report[0]);

  ProgramRun result;
  const auto limit = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= limit) {
      // The host's renderer sees its input end and stops by itself.
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.output = readFile(outputFile) + "\n(killed after " +
                      std::to_string(timeout.count()) + " s)";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const std::string reason = std::strerror(failure[1]);
    if (PrivateMounts::unavailable(failure[0])) {
      result.unavailable = "cannot make a private mount namespace: " + reason;
      return result;
    }
    throw std::runtime_error("set-up failed at step " + std::to_string(failure[0]) + ": " + reason);
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = readFile(outputFile);
  return result;
}

}  // namespace kobal::test
