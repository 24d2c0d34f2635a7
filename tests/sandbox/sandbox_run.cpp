/*
 * Runs the sandbox runner or the probe as a child process and hands its output and status to the
 * tests. runRunner() and runUnconfinedProbe() share runProgram(), while runProbe() goes through
 * runRunner() with the profile and the probe's path put before the operations. expectOutcomes()
 * builds on runProbe(), and RunnerSession keeps the process open for a test to talk to.
 */
#include "sandbox_run.h"

#include "support/eventually.h"
#include <gtest/gtest.h>

#include <fstream>

namespace test {

const char* const kRunner = KOBAL_SANDBOX_RUNNER_BINARY;
const char* const kProbe = KOBAL_SANDBOX_PROBE_BINARY;

// A newline ends a line and does not start another: "a\nb" and "a\nb\n" both give two lines,
// "a\n\n" gives "a" and an empty one, and empty output gives none.
std::vector<std::string> SandboxRun::lines() const {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    result.push_back(out.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

namespace {

SandboxRun runProgram(const char* path, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Subprocess program({.argv = argv, .output = Redirect::pipe(), .errors = Redirect::pipe()});
  SandboxRun run;
  run.pid = program.pid();
  // Both pipes are read to their end before the wait: the end of file comes once every
  // process holding them, the runner's supervisor included, has let them go.
  program.readToEnd(run.out, run.err, std::chrono::seconds(30));
  const ExitStatus status = program.wait();
  run.exitStatus = status.code();
  run.signal = status.signal();
  return run;
}

}  // namespace

SandboxRun runRunner(const std::vector<std::string>& arguments) {
  return runProgram(kRunner, arguments);
}

SandboxRun runUnconfinedProbe(const std::vector<std::string>& operations) {
  return runProgram(kProbe, operations);
}

RunnerSession::RunnerSession(const std::vector<std::string>& arguments)
    : process_([&] {
        SubprocessOptions options = SubprocessOptions::piped({kRunner});
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        return options;
      }()) {}

int RunnerSession::finish() {
  // Comes before the wait, since a program that reads until its input ends would otherwise keep it
  // waiting.
  process_.closeInput();
  return process_.wait().code();
}

namespace {

bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself hold blanks and parentheses, so the last ") " is sought: in
  // "42 (a) b) Z 1" the state is the "Z" two characters on.
  const auto state = line.rfind(") ");
  return state != std::string::npos && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

}  // namespace

bool waitUntilGone(pid_t pid, std::chrono::milliseconds timeout) {
  return eventually([&] { return gone(pid); }, timeout);
}

SandboxRun runProbe(const std::string& profile, const std::vector<std::string>& operations) {
  std::vector<std::string> arguments{"-p", profile, kProbe};
  arguments.insert(arguments.end(), operations.begin(), operations.end());
  return runRunner(arguments);
}

}  // namespace test

namespace test {

void expectOutcomes(const std::string& profile, const std::vector<Outcome>& outcomes) {
  std::vector<std::string> operations;
  for (const auto& outcome : outcomes) {
    // An operation may take several words but prints one line, so lines are matched with outcomes,
    // not with words.
    operations.insert(operations.end(), outcome.operation.begin(), outcome.operation.end());
  }
  const SandboxRun run = runProbe(profile, operations);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto lines = run.lines();
  // A fatal check, because the loop below indexes both lists by the same number.
  ASSERT_EQ(lines.size(), outcomes.size()) << run.out << run.err;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(lines[i], outcomes[i].expected) << outcomes[i].what;
  }
}

}  // namespace test
