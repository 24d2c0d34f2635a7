#include "launch_namespace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/exec_vectors.h"
#include "support/temp_dir.h"

namespace kobal::test {
namespace {

// Steps of the child's set-up after the private mounts' own; a failure reports the step
// and errno through a pipe.
enum Step : int { kRunnerFolder = PrivateMounts::kPasswd + 1, kRunnerFile, kRunner, kStderr, kExec };

[[noreturn]] void failStep(int pipe, int step) {
  const int report[2] = {step, errno};
  [[maybe_unused]] auto ignored = ::write(pipe, report, sizeof report);
  ::_exit(127);
}

std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(text.substr(start, end - start));
  }
  return fields;
}

std::optional<Recorded> readRecord(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  const auto fields = splitFields(readFile(path));
  Recorded recorded;
  std::size_t at = 0;
  auto next = [&]() -> std::string {
    if (at >= fields.size()) throw std::runtime_error("short record");
    return fields[at++];
  };
  recorded.pid = std::stoi(next());
  for (int n = std::stoi(next()); n > 0; --n) recorded.argv.push_back(next());
  for (int n = std::stoi(next()); n > 0; --n) recorded.environment.push_back(next());
  return recorded;
}

}  // namespace

LaunchNamespace::LaunchNamespace(std::string scratch, std::string home)
    : scratch_(std::move(scratch)), passwd_(scratch_ + "/passwd"), mounts_(passwd_) {
  writeFile(passwd_, passwdWithHome(home));
  writeFile(scratch_ + "/not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod((scratch_ + "/not-executable").c_str(), 0644);
}

LaunchResult LaunchNamespace::run(const std::string& launcher,
                                  const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& environment,
                                  Runner runner) {
  const std::string tag = std::to_string(++runs_);
  const std::string recordFile = scratch_ + "/record-" + tag;
  const std::string errorsFile = scratch_ + "/stderr-" + tag;
  const std::string runnerPath = KOBAL_SANDBOX_RUNNER_PATH;
  const std::string runnerFolder = std::filesystem::path(runnerPath).parent_path();
  const std::string runnerSource =
      runner == Runner::recording ? KOBAL_RECORDING_RUNNER : scratch_ + "/not-executable";
  const bool runnerExists = ::access(runnerPath.c_str(), F_OK) == 0;
  // Only the folder is made outside the namespace; the file, if missing, lives in a
  // private tmpfs over it.
  std::filesystem::create_directories(runnerFolder);

  std::map<std::string, std::string> variables = environment;
  variables.emplace("KOBAL_RECORD_FILE", recordFile);
  const ExecVectors vectors(launcher, arguments, variables);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only system calls from here on: the parent may have other threads.
    ::close(report[0]);
    if (const auto step = mounts_.enter(); step != PrivateMounts::kEntered) failStep(report[1], step);
    if (!runnerExists) {
      if (::mount("tmpfs", runnerFolder.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        failStep(report[1], kRunnerFolder);
      }
      const int placeholder = ::open(runnerPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
      if (placeholder < 0) failStep(report[1], kRunnerFile);
      ::close(placeholder);
    }
    if (::mount(runnerSource.c_str(), runnerPath.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      failStep(report[1], kRunner);
    }
    const int errors = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0) failStep(report[1], kStderr);
    ::execve(launcher.c_str(), vectors.argv(), vectors.envp());
    failStep(report[1], kExec);
  }

  ::close(report[1]);
  int failure[2] = {0, 0};
  const ssize_t got = ::read(report[0], failure, sizeof failure);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  LaunchResult result;
  result.pid = child;
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const std::string reason = std::strerror(failure[1]);
    if (PrivateMounts::unavailable(failure[0])) {
      result.unavailable = "cannot make a private mount namespace: " + reason;
      return result;
    }
    throw std::runtime_error("launch set-up failed at step " + std::to_string(failure[0]) + ": " +
                             reason);
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.errors = readFile(errorsFile);
  result.recorded = readRecord(recordFile);
  return result;
}

std::string installLauncher(const std::string& bundleParent) {
  const std::string folder = bundleParent + "/Renderer.app/Contents/MacOS";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/renderer-launcher";
  std::filesystem::copy_file(KOBAL_LAUNCHER_BINARY, path,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace kobal::test
