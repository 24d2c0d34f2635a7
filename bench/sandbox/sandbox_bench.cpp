// The cost of the sandbox runner: opening and closing an allowed file inside the
// runner against outside it (the supervisor answers every open inside), on one
// thread and on many, and the runner's start-up before the program runs. The runner
// is the one built here, or the one KOBAL_SANDBOX_RUNNER names (to set two builds
// side by side).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "profile_builder.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr long kOpensPerIteration = 1000;

// A data folder with one file, and the launcher's profile for it; the loop program's
// folder is the read root.
class Scratch {
 public:
  Scratch() : base_(dir_.path()) {
    fs::create_directories(base_ + "/data/assets");
    fs::create_directories(base_ + "/cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal");
    std::ofstream(file()) << "asset";
    profile_ = kobal::test::profileText(kobal::test::launcherLists(
        fs::path(KOBAL_OPEN_LOOP_BINARY).parent_path(), base_ + "/data", base_ + "/host",
        base_ + "/cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal"));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string file() const { return base_ + "/data/assets/texture.bin"; }
  const std::string& profile() const { return profile_; }

 private:
  kobal::test::TempDir dir_;
  const std::string& base_;
  std::string profile_;
};

const char* runner() {
  const char* chosen = std::getenv("KOBAL_SANDBOX_RUNNER");
  return chosen != nullptr && *chosen != '\0' ? chosen : KOBAL_SANDBOX_RUNNER_BINARY;
}

pid_t spawn(const std::vector<std::string>& command, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + command[0]);
  }
  return pid;
}

// The loop program, confined or not, driven through its standard input and output.
class Loop {
 public:
  Loop(const Scratch& scratch, bool confined, int threads = 1) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<std::string> command;
    if (confined) command = {runner(), "-p", scratch.profile()};
    command.push_back(KOBAL_OPEN_LOOP_BINARY);
    command.push_back(scratch.file());
    command.push_back(std::to_string(threads));
    pid_ = spawn(command, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() {
    std::fclose(in_);
    std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
  }

  // Nanoseconds that `count` opens and closes on each thread took.
  double run(long count) {
    std::fprintf(in_, "%ld\n", count);
    std::fflush(in_);
    long long nanoseconds = 0;
    if (std::fscanf(out_, "%lld", &nanoseconds) != 1) throw std::runtime_error("the loop failed");
    return static_cast<double>(nanoseconds);
  }

 private:
  pid_t pid_;
  FILE* in_;
  FILE* out_;
};

void openAndClose(benchmark::State& state, bool confined) {
  const Scratch scratch;
  Loop loop(scratch, confined);
  loop.run(kOpensPerIteration);
  double total = 0;
  for (auto _ : state) {
    const double elapsed = loop.run(kOpensPerIteration);
    total += elapsed;
    state.SetIterationTime(elapsed / 1e9);
  }
  state.SetItemsProcessed(state.iterations() * kOpensPerIteration);
  state.counters["ns_per_open"] = total / static_cast<double>(state.iterations() * kOpensPerIteration);
}

void BM_OpenCloseOutside(benchmark::State& state) { openAndClose(state, false); }
BENCHMARK(BM_OpenCloseOutside)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_OpenCloseInside(benchmark::State& state) { openAndClose(state, true); }
BENCHMARK(BM_OpenCloseInside)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Both loops in turns, so that the machine's load weighs on both alike; each of the
// argument's threads opens and closes at once.
void BM_OpenCloseRatio(benchmark::State& state) {
  const Scratch scratch;
  const int threads = static_cast<int>(state.range(0));
  Loop outside(scratch, false, threads);
  Loop inside(scratch, true, threads);
  outside.run(kOpensPerIteration);
  inside.run(kOpensPerIteration);
  double outsideTotal = 0;
  double insideTotal = 0;
  for (auto _ : state) {
    outsideTotal += outside.run(kOpensPerIteration);
    const double insideTime = inside.run(kOpensPerIteration);
    insideTotal += insideTime;
    state.SetIterationTime(insideTime / 1e9);
  }
  // Per open, as each thread sees it.
  const double opens = static_cast<double>(state.iterations() * kOpensPerIteration);
  state.counters["outside_ns"] = outsideTotal / opens;
  state.counters["inside_ns"] = insideTotal / opens;
  state.counters["ratio"] = insideTotal / outsideTotal;
}
BENCHMARK(BM_OpenCloseRatio)->Arg(1)->Arg(16)->ArgName("threads")->UseManualTime()->Unit(benchmark::kMicrosecond);

// From the start to the program's end, for a program that does nothing, inside the
// runner (parsing, the kernel rules, the supervisor and the filter, and the loading
// of the program under them) and outside it, in turns.
void BM_StartUpRatio(benchmark::State& state) {
  const Scratch scratch;
  const std::vector<std::string> outside = {KOBAL_OPEN_LOOP_BINARY, scratch.file()};
  std::vector<std::string> inside = {runner(), "-p", scratch.profile()};
  inside.insert(inside.end(), outside.begin(), outside.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto timed = [&](const std::vector<std::string>& command) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(spawn(command, &actions), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the program failed");
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  };
  double outsideTotal = 0;
  double insideTotal = 0;
  for (auto _ : state) {
    outsideTotal += timed(outside);
    const double insideTime = timed(inside);
    insideTotal += insideTime;
    state.SetIterationTime(insideTime / 1e6);
  }
  posix_spawn_file_actions_destroy(&actions);
  const double runs = static_cast<double>(state.iterations());
  state.counters["outside_us"] = outsideTotal / runs;
  state.counters["inside_us"] = insideTotal / runs;
  state.counters["ratio"] = insideTotal / outsideTotal;
}
BENCHMARK(BM_StartUpRatio)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
