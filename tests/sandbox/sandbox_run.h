// Runs sandbox-exec the way the launcher does and collects what came of it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace test {

struct SandboxRun {
  pid_t pid = 0;        // the process that became the runner
  int exitStatus = -1;  // -1 when it was ended by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;
  std::string err;
  std::vector<std::string> lines() const;  // `out` by lines
};

// sandbox-exec with `arguments` (from "-p" on), its output captured.
SandboxRun runRunner(const std::vector<std::string>& arguments);

// sandbox-exec -p PROFILE PROBE OPERATION...
SandboxRun runProbe(const std::string& profile, const std::vector<std::string>& operations);

// The probe with OPERATION... run directly, unconfined: what the kernel itself answers.
SandboxRun runUnconfinedProbe(const std::vector<std::string>& operations);

// One probe operation and the line it must print.
struct Outcome {
  std::string what;
  std::vector<std::string> operation;
  std::string expected;
};

// Runs every operation in one confined probe, in order, and checks each line.
void expectOutcomes(const std::string& profile, const std::vector<Outcome>& outcomes);

// sandbox-exec started with pipes on the program's standard input and output, for a
// program that is driven line by line. Its standard error is the test's.
class RunnerSession {
 public:
  // `arguments` from "-p" on. Throws when it cannot be started.
  explicit RunnerSession(const std::vector<std::string>& arguments);

  pid_t pid() const { return process_.pid(); }
  bool send(const std::string& line) { return process_.send(line); }
  // The next line it writes, without its newline; absent at the end of its output or
  // when none comes within `timeout`.
  std::optional<std::string> readLine(
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return process_.readLine(timeout);
  }
  // Closes its input and waits for it: its exit status, -1 when a signal ended it.
  int finish();

 private:
  Subprocess process_;  // killed and reaped if it still runs when the session goes
};

// Waits until process `pid` has exited (a zombie counts), at most `timeout`.
bool waitUntilGone(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));

extern const char* const kRunner;
extern const char* const kProbe;

}  // namespace test
