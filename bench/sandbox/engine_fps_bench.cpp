// The sandbox runner's cost to the engine: the engine stand-in from the built
// Renderer.app renders as fast as it can (--fps 0) into a session, under the runner
// with the launcher's profile and on its own, and its published frames are counted
// from the stream's frame sequence (two steps per frame). The two take turns, a
// second at a time for three turns each, so that the machine's load weighs on both
// alike. The figures are both rates and their ratio, inside over outside.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player_run.h"
#include "support/subprocess.h"

namespace bench {
namespace {

constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kCounted = std::chrono::seconds(1);
constexpr int kTurns = 3;

struct Count {
  double frames = 0;
  double seconds = 0;
};

// The frames one player run published in its counted time; absent when it did not
// stream.
std::optional<Count> publishedFrames(const Folders& folders, bool confined, std::uint32_t size,
                                     int turn) {
  const std::string session =
      folders.session((confined ? "inside-" : "outside-") + std::to_string(turn));
  const std::string side = std::to_string(size);
  test::Subprocess player({.argv = playerCommand(folders, session, confined,
                                                 {"--width", side, "--height", side, "--fps", "0"}),
                           .input = test::Redirect::pipe()});
  std::optional<receiver::Stream> stream = openedStream(session, std::chrono::milliseconds(5));
  if (!stream) return std::nullopt;
  auto sequence = [&] { return frameSequence(*stream); };
  if (!player.send(activateMessage()) || !waitFor([&] { return sequence() >= 2; }))
    return std::nullopt;
  std::this_thread::sleep_for(kWarmUp);
  const std::uint64_t first = sequence();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(kCounted);
  const std::uint64_t last = sequence();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  player.closeInput();  // the end of the session
  if (player.wait().code() != 0) return std::nullopt;
  return Count{static_cast<double>(last - first) / 2, seconds};
}

void engineFramesPerSecond(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const Folders folders;
  Count outside;
  Count inside;
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns; ++turn) {
      for (const bool confined : {false, true}) {
        const auto count = publishedFrames(folders, confined, size, turn);
        if (!count) {
          state.SkipWithError("the player did not stream");
          return;
        }
        Count& total = confined ? inside : outside;
        total.frames += count->frames;
        total.seconds += count->seconds;
      }
    }
    state.SetIterationTime(outside.seconds + inside.seconds);
  }
  const double outsideRate = outside.frames / outside.seconds;
  const double insideRate = inside.frames / inside.seconds;
  state.counters["outside_fps"] = outsideRate;
  state.counters["inside_fps"] = insideRate;
  state.counters["ratio"] = insideRate / outsideRate;
}

BENCHMARK(engineFramesPerSecond)
    ->Name("EngineFramesPerSecond")
    ->Arg(512)
    ->Arg(1024)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace bench
