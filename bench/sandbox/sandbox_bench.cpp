// The cost of the sandbox runner: opening and closing an allowed file inside the
// runner against outside it (the supervisor answers every open inside), on one
// thread and on many, and the runner's start-up before the program runs. The runner
// is the one built here, or the one KOBAL_SANDBOX_RUNNER names (to set two builds
// side by side).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "isolation_profile.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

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
    profile_ =
        launcher::isolationProfile(
            fs::path(KOBAL_OPEN_LOOP_BINARY).parent_path().string(), base_ + "/data",
            base_ + "/host", base_ + "/cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal")
            .value();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string file() const { return base_ + "/data/assets/texture.bin"; }
  const std::string& profile() const { return profile_; }

 private:
  test::TempDir dir_;
  const std::string& base_;
  std::string profile_;
};

const char* runner() {
  const char* chosen = std::getenv("KOBAL_SANDBOX_RUNNER");
  return chosen != nullptr && *chosen != '\0' ? chosen : KOBAL_SANDBOX_RUNNER_BINARY;
}

// Where the loop program runs: on its own, inside the runner, or under the floor
// program, whose supervisor answers each open with the least the runner's design needs.
enum class Under { nothing, runner, floor };

// The loop program, driven through its standard input and output.
class Loop {
 public:
  Loop(const Scratch& scratch, Under under, int threads = 1, long pauseMicroseconds = 0)
      : process_(
            test::SubprocessOptions::piped(command(scratch, under, threads, pauseMicroseconds))) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() {
    // The end of its input ends it.
    process_.closeInput();
    process_.wait();
  }

  // Nanoseconds that `count` opens and closes on each thread took.
  double run(long count) {
    if (!process_.send(std::to_string(count))) throw std::runtime_error("the loop ended");
    const auto line = process_.readLine(std::chrono::minutes(5));
    if (!line) throw std::runtime_error("the loop failed");
    return static_cast<double>(std::stoll(*line));
  }

 private:
  static std::vector<std::string> command(const Scratch& scratch, Under under, int threads,
                                          long pauseMicroseconds) {
    std::vector<std::string> words;
    if (under == Under::runner) words = {runner(), "-p", scratch.profile()};
    if (under == Under::floor) words = {KOBAL_NOTIFY_FLOOR_BINARY};
    words.insert(words.end(), {KOBAL_OPEN_LOOP_BINARY, scratch.file(), std::to_string(threads),
                               std::to_string(pauseMicroseconds)});
    return words;
  }

  test::Subprocess process_;
};

void openAndClose(benchmark::State& state, bool confined) {
  const Scratch scratch;
  Loop loop(scratch, confined ? Under::runner : Under::nothing);
  loop.run(kOpensPerIteration);
  double total = 0;
  for (auto _ : state) {
    const double elapsed = loop.run(kOpensPerIteration);
    total += elapsed;
    state.SetIterationTime(elapsed / 1e9);
  }
  state.SetItemsProcessed(state.iterations() * kOpensPerIteration);
  state.counters["ns_per_open"] =
      total / static_cast<double>(state.iterations() * kOpensPerIteration);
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
  Loop outside(scratch, Under::nothing, threads);
  Loop inside(scratch, Under::runner, threads);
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
  // Opens of all threads together in a second inside, to set against one thread's.
  state.counters["inside_opens_per_s"] = threads * opens / (insideTotal / 1e9);
}
BENCHMARK(BM_OpenCloseRatio)
    ->Arg(1)
    ->Arg(16)
    ->ArgName("threads")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// An open inside the runner against the floor program's and outside, in turns: hot
// (one after another) and cold (after 1 ms idle each, as a program's opens at start-up
// come, with the supervisor's threads asleep and free to be moved between processors).
void BM_OpenCloseFloor(benchmark::State& state) {
  const Scratch scratch;
  const long pause = state.range(0);
  const long count = pause > 0 ? 200 : kOpensPerIteration;
  Loop outside(scratch, Under::nothing, 1, pause);
  Loop floor(scratch, Under::floor, 1, pause);
  Loop inside(scratch, Under::runner, 1, pause);
  for (Loop* loop : {&outside, &floor, &inside}) loop->run(count);
  double outsideTotal = 0;
  double floorTotal = 0;
  double insideTotal = 0;
  for (auto _ : state) {
    outsideTotal += outside.run(count);
    floorTotal += floor.run(count);
    const double insideTime = inside.run(count);
    insideTotal += insideTime;
    state.SetIterationTime(insideTime / 1e9);
  }
  const double opens = static_cast<double>(state.iterations() * count);
  state.counters["outside_ns"] = outsideTotal / opens;
  state.counters["floor_ns"] = floorTotal / opens;
  state.counters["inside_ns"] = insideTotal / opens;
  state.counters["to_floor"] = insideTotal / floorTotal;
}
BENCHMARK(BM_OpenCloseFloor)
    ->Arg(0)
    ->Arg(1000)
    ->ArgName("pause_us")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// From the start to the program's end, for a program that does nothing, inside the
// runner (parsing, the kernel rules, the supervisor and the filter, and the loading
// of the program under them) and outside it, in turns.
void BM_StartUpRatio(benchmark::State& state) {
  const Scratch scratch;
  const std::vector<std::string> outside = {KOBAL_OPEN_LOOP_BINARY, scratch.file()};
  std::vector<std::string> inside = {runner(), "-p", scratch.profile()};
  inside.insert(inside.end(), outside.begin(), outside.end());
  auto timed = [&](const std::vector<std::string>& command) {
    const auto start = std::chrono::steady_clock::now();
    test::Subprocess program({.argv = command, .input = test::Redirect::null()});
    if (program.wait().code() != 0) state.SkipWithError("the program failed");
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  };
  double outsideTotal = 0;
  double insideTotal = 0;
  for (auto _ : state) {
    outsideTotal += timed(outside);
    const double insideTime = timed(inside);
    insideTotal += insideTime;
    state.SetIterationTime(insideTime / 1e6);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["outside_us"] = outsideTotal / runs;
  state.counters["inside_us"] = insideTotal / runs;
  state.counters["ratio"] = insideTotal / outsideTotal;
}
BENCHMARK(BM_StartUpRatio)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
