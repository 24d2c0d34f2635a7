// Runs the built renderer-launcher the way the host does, without touching the
// machine's own user: in a private mount namespace where the password database gives
// the current user a throwaway home folder, and where the sandbox runner's path holds
// a program of the test's choosing.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/throwaway_home.h"

namespace test {

// What the recording runner was started with.
struct Recorded {
  pid_t pid = 0;
  std::vector<std::string> argv;
  std::vector<std::string> environment;
};

struct LaunchResult {
  // Empty when the namespace was made; otherwise why not (the test then skips).
  std::string unavailable;
  pid_t pid = 0;        // the launcher's process id
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string errors;   // its standard error
  std::optional<Recorded> recorded;
};

enum class Runner { recording, notExecutable };

class LaunchNamespace {
 public:
  // `scratch`: an existing private folder for the passwd copy, records and output.
  LaunchNamespace(std::string scratch, std::string home);

  // Runs `launcher` with `arguments` and the test's own environment, changed by
  // `environment` (name to value).
  LaunchResult run(const std::string& launcher, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment,
                   Runner runner = Runner::recording);

 private:
  std::string scratch_;
  std::string passwd_;
  PrivateMounts mounts_;
  int runs_ = 0;
};

// The copy of the built launcher at `bundleParent`/Renderer.app/Contents/MacOS.
std::string installLauncher(const std::string& bundleParent);

}  // namespace test
