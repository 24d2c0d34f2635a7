// renderer-launcher: started by the host inside the renderer bundle, it prepares the
// renderer's folders, sandbox profile and log, then replaces itself with the sandbox
// runner, which starts the engine player under that profile. The process id stays
// the same across the hand-off, so the log name names the process that runs on.
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

#include "launch.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace {

// Fixed when the project is built: an absolute path, or (in the installed layout) one
// relative to the folder of the launcher's real path.
constexpr const char* kSandboxRunner = KOBAL_SANDBOX_RUNNER_PATH;

std::optional<std::string> sandboxRunner() {
  const std::string runner = kSandboxRunner;
  if (runner.starts_with('/')) return runner;
  const std::optional<std::string> self = platform::executablePath();
  if (!self) return std::nullopt;
  return platform::paths::join(platform::paths::deletingLastComponent(*self), runner);
}

launcher::LaunchSources systemSources() {
  return {
      .executablePath = platform::executablePath,
      .homeFolder = platform::homeFolder,
      .userCacheFolder = platform::userCacheFolder,
      .secondsSince1970 = [] { return static_cast<double>(platform::wallClockNs()) / 1e9; },
      .processId = [] { return static_cast<int>(::getpid()); },
  };
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::optional<std::string> runner = sandboxRunner();
    if (!runner) return 1;
    auto arguments = launcher::prepareLaunch(systemSources(), *runner, argc, argv);
    if (!arguments) return 1;
    ::execv(runner->c_str(), arguments->argv());
    std::perror("Renderer isolation launch");
  } catch (...) {
    // Out of memory on the way: the launch fails like any other, without a word.
  }
  return 1;
}
