/*
 * Starts the launcher in a private mount namespace where a runner chosen by the test stands at the
 * sandbox runner's path, and reports what that runner was given. The constructor prepares the
 * password file and a runner that cannot be executed; run() mounts both kinds of file in the
 * child, waits for it, and reads its errors and the runner's record. The record is a file of
 * null-terminated fields whose path travels in KOBAL_RECORD_FILE.
 */
#include "launch_namespace.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// Steps of the child's set-up after the private mounts' own.
enum Step : int { kRunnerFolder = PrivateMounts::kPasswd + 1, kRunnerFile, kRunner };

// A field counts only once its null is there: "a\0b" gives just "a". Empty fields are kept, so an
// empty argument survives.
std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(text.substr(start, end - start));
  }
  return fields;
}

// The order is the process id, the number of arguments, the arguments, the number of variables,
// the variables. No file means that no runner wrote one, while a file that ends early throws.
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

// mounts_ gets the path before the file exists; the body writes the file before a run can mount
// it.
LaunchNamespace::LaunchNamespace(std::string scratch, std::string home)
    : scratch_(std::move(scratch)), passwd_(scratch_ + "/passwd"), mounts_(passwd_) {
  writeFile(passwd_, passwdWithHome(home));
  // A valid script without the execute bit, so starting it fails on permission alone.
  writeFile(scratch_ + "/not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod((scratch_ + "/not-executable").c_str(), 0644);
}

LaunchResult LaunchNamespace::run(const std::string& launcher,
                                  const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& environment,
                                  Runner runner) {
  // A number for each run keeps an earlier run's record from being read as this one's.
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
  SubprocessOptions options{.argv = {launcher},
                            .environment = environmentWith(variables),
                            .errors = Redirect::file(errorsFile)};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.beforeExec = [&]() -> int {
    // Must come first, so that the mounts below stay in the private namespace and leave the
    // machine's own folders alone.
    if (const auto step = mounts_.enter(); step != PrivateMounts::kEntered) return step;
    if (!runnerExists) {
      if (::mount("tmpfs", runnerFolder.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return kRunnerFolder;
      // A bind mount needs an existing target, and for a file that target must be a file.
      const int placeholder = ::open(runnerPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
      if (placeholder < 0) return kRunnerFile;
      ::close(placeholder);
    }
    if (::mount(runnerSource.c_str(), runnerPath.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return kRunner;
    }
    return 0;
  };
  Subprocess child(std::move(options));

  LaunchResult result;
  result.pid = child.pid();
  if (const auto& failure = child.setupFailure()) {
    const std::string reason = std::strerror(failure->error);
    // Without a namespace the result carries only the process id and the reason, and the remaining
    // fields keep their defaults.
    if (PrivateMounts::unavailable(failure->step)) {
      result.unavailable = "cannot make a private mount namespace: " + reason;
      return result;
    }
    throw std::runtime_error("launch set-up failed at step " + std::to_string(failure->step) +
                             ": " + reason);
  }
  // The child must have ended before its errors and its record are read, or they could be
  // incomplete.
  result.exitStatus = child.wait().code();
  result.errors = readFile(errorsFile);
  result.recorded = readRecord(recordFile);
  return result;
}

// Puts the launcher where its own bundle check accepts it. An earlier copy is overwritten, so the
// same parent can be used again.
std::string installLauncher(const std::string& bundleParent) {
  const std::string folder = bundleParent + "/Renderer.app/Contents/MacOS";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/renderer-launcher";
  std::filesystem::copy_file(KOBAL_LAUNCHER_BINARY, path,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace test
