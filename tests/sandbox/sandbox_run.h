// Runs sandbox-exec the way the launcher does and collects what came of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kobal::test {

struct SandboxRun {
  pid_t pid = 0;        // the process that became the runner
  int exitStatus = -1;  // -1 when it was ended by a signal
  std::string out;
  std::string err;
  std::vector<std::string> lines() const;  // `out` by lines
};

// sandbox-exec with `arguments` (from "-p" on), its output captured.
SandboxRun runRunner(const std::vector<std::string>& arguments);

// sandbox-exec -p PROFILE PROBE OPERATION...
SandboxRun runProbe(const std::string& profile, const std::vector<std::string>& operations);

// One probe operation and the line it must print.
struct Outcome {
  std::string what;
  std::vector<std::string> operation;
  std::string expected;
};

// Runs every operation in one confined probe, in order, and checks each line.
void expectOutcomes(const std::string& profile, const std::vector<Outcome>& outcomes);

extern const char* const kRunner;
extern const char* const kProbe;

}  // namespace kobal::test
