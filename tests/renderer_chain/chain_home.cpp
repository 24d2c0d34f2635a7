#include "chain_home.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/messages.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kobal::test {
namespace {

// Steps of the child's set-up after the private mounts' own; a failure reports the
// step and errno through a pipe.
enum Step : int { kStandardInput = PrivateMounts::kPasswd + 1, kOutput, kExec };

[[noreturn]] void failStep(int pipe, int step) {
  const int report[2] = {step, errno};
  [[maybe_unused]] auto ignored = ::write(pipe, report, sizeof report);
  ::_exit(127);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChainHome::ChainHome(const std::string& scratch)
    : home_(scratch + "/home"), passwd_(scratch + "/passwd"), mounts_(passwd_) {
  if (::mkdir(home_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + home_);
  writeFile(passwd_, passwdWithHome(home_));
}

std::string ChainHome::dataFolder() const {
  return home_ + "/Library/Application Support/Norvi/BrisaneAvatar";
}

std::string ChainHome::logsFolder() const { return dataFolder() + "/Renderer/Logs"; }

std::string ChainHome::cacheFolder() const { return home_ + "/.cache"; }

std::string ChainHome::makeFolder(const std::string& path) const {
  std::string partial;
  for (const auto& component : std::filesystem::path(path)) {
    partial = (std::filesystem::path(partial) / component).string();
    if (partial.size() > home_.size() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot make " + partial);
    }
  }
  return path;
}

std::vector<std::string> ChainHome::environment() const {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!text.starts_with("XDG_CACHE_HOME=") && !text.starts_with("HOME=")) result.push_back(text);
  }
  result.push_back("XDG_CACHE_HOME=" + cacheFolder());
  result.push_back("HOME=" + home_);
  return result;
}

HomeProcess::HomeProcess(const ChainHome& home, const std::string& program,
                         const std::vector<std::string>& arguments, const std::string& outputFile) {
  // A program that has ended must make send fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argTexts{program};
  argTexts.insert(argTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexts = home.environment();
  const std::vector<char*> argv = pointers(argTexts);
  const std::vector<char*> envp = pointers(envTexts);

  int report[2];
  int input[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (::pipe2(input, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error("pipe2 failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only system calls from here on: the parent may have other threads.
    ::close(report[0]);
    ::signal(SIGPIPE, SIG_DFL);
    if (const auto step = home.mounts().enter(); step != PrivateMounts::kEntered) {
      failStep(report[1], step);
    }
    if (::dup2(input[0], STDIN_FILENO) < 0) failStep(report[1], kStandardInput);
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) {
      failStep(report[1], kOutput);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    failStep(report[1], kExec);
  }
  ::close(report[1]);
  ::close(input[0]);
  input_ = input[1];
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(report[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    wait(std::chrono::seconds(10));
    const std::string reason = std::strerror(failure[1]);
    if (PrivateMounts::unavailable(failure[0])) {
      unavailable_ = "cannot make a private mount namespace: " + reason;
      return;
    }
    throw std::runtime_error("set-up failed at step " + std::to_string(failure[0]) + ": " + reason);
  }
}

HomeProcess::~HomeProcess() {
  closeInput();
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool HomeProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void HomeProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::optional<int> HomeProcess::wait(std::chrono::milliseconds timeout) {
  const auto limit = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string activateMessage(bool still) {
  return controlState()
      .changed({{"sequence", "1"},
                {"presentationGeneration", "1"},
                {"reducesMotion", still ? "true" : "false"},
                {"clip", still ? "\"still\"" : "\"idle\""}})
      .text();
}

}  // namespace kobal::test
