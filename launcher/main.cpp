// renderer-launcher: started by the host inside the renderer bundle, it prepares the
// renderer's folders, sandbox profile and log, then replaces itself with the sandbox
// runner, which starts the engine player under that profile. The process id stays
// the same across the hand-off, so the log name names the process that runs on.
#include <cstdio>
#include <unistd.h>

#include "launch.h"
#include "platform/clock.h"
#include "platform/user_folders.h"

namespace {

// Fixed when the project is built.
constexpr const char* kSandboxRunner = KOBAL_SANDBOX_RUNNER_PATH;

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
    auto arguments = launcher::prepareLaunch(systemSources(), kSandboxRunner, argc, argv);
    if (!arguments) return 1;
    ::execv(kSandboxRunner, arguments->argv());
    std::perror("Renderer isolation launch");
  } catch (...) {
    // Out of memory on the way: the launch fails like any other, without a word.
  }
  return 1;
}
