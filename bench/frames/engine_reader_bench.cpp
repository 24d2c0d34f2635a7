// Frames per second through the whole engine stand-in with the host's reader
// attached, on either of its GPUs (the second argument: 0 the stand-in tables, 1
// Vulkan): UnityPlayer renders the avatar as fast as it can (--fps 0) into a session
// of the given size, a control message on its standard input activates the
// presentation, and once the first frame is out the reader follows the stream for a
// few seconds, as the host does. The time reported is the time followed; the
// counters are the reader's figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "receiver/error.h"
#include "receiver/follow.h"
#include "receiver/stream.h"
#include "support/messages.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace bench {
namespace {

constexpr double kFollowSeconds = 4;
constexpr auto kStartLimit = std::chrono::seconds(30);

// The first control message: the presentation shown, the avatar moving.
const std::string kActivate =
    test::controlState().changed({{"sequence", "1"}, {"presentationGeneration", "1"}}).text();

// Waits until `ready` answers true, up to the start limit.
template <typename Ready>
bool waitFor(Ready ready) {
  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void engineWithReader(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0));
  const char* const gpu = state.range(1) == 0 ? "standin" : "vulkan";
  state.SetLabel(gpu);
  receiver::Figures figures;
  for (auto _ : state) {
    test::TempDir session;
    test::TempDir logs;
    // clang-format off
    test::Subprocess player(
        {.argv = {KOBAL_PLAYER_PATH, "--session-dir", session.path(), "--session-id", "bench",
                  "--build-id", "bench", "--width", size, "--height", size, "--fps", "0",
                  "--gpu", gpu, "--plugin", KOBAL_PLUGIN_PATH, "-disableaudio", "-logFile",
                  logs.path() + "/Player.log"},
         .input = test::Redirect::pipe()});
    // clang-format on
    std::optional<receiver::Stream> stream;
    const bool opened = waitFor([&] {
      try {
        stream.emplace(receiver::Stream::open(session.path()));
        return true;
      } catch (const receiver::ReaderError&) {
        return false;
      }
    });
    if (!opened) {
      state.SkipWithError("the player wrote no stream");
      return;
    }
    if (!player.send(kActivate) ||
        !waitFor([&] { return stream->header().frameSequence.load() >= 2; })) {
      state.SkipWithError("the player published no frame");
      return;
    }
    receiver::StatusWatch status(session.path());
    const receiver::FollowResult result = receiver::follow(*stream, status, kFollowSeconds);
    figures = result.figures;
    state.SetIterationTime(figures.seconds);
    player.closeInput();  // the end of the session
    if (player.wait().code() != 0) state.SkipWithError("the player did not end cleanly");
  }
  state.counters["published_fps"] = figures.publishedPerSecond;
  state.counters["read_fps"] = figures.framesPerSecond;
  state.counters["skipped"] = static_cast<double>(figures.framesSkipped);
  state.counters["torn_retried"] = static_cast<double>(figures.tornReadsRetried);
  state.counters["latency_p50_us"] = static_cast<double>(figures.latency.p50Ns) / 1000;
  state.counters["latency_p99_us"] = static_cast<double>(figures.latency.p99Ns) / 1000;
}

BENCHMARK(engineWithReader)
    ->Name("EngineWithReader")
    ->ArgsProduct({{1024, 2048}, {0, 1}})
    ->ArgNames({"size", "vulkan"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace bench
