// The sandbox runner's cost to the engine: the engine stand-in from the built
// Renderer.app renders as fast as it can (--fps 0) into a session, under the runner
// with the launcher's profile and on its own, and its published frames are counted
// from the stream's frame sequence (two steps per frame). The two take turns, a
// second at a time for three turns each, so that the machine's load weighs on both
// alike. The figures are both rates and their ratio, inside over outside.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "isolation_profile.h"
#include "receiver/error.h"
#include "receiver/stream.h"
#include "support/messages.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBundle = KOBAL_BUNDLE_DIR;
const std::string kPlayer = kBundle + "/Contents/MacOS/UnityPlayer";
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kCounted = std::chrono::seconds(1);
constexpr int kTurns = 3;

// The first control message: the presentation shown, the avatar moving.
const std::string kActivate =
    test::controlState().changed({{"sequence", "1"}, {"presentationGeneration", "1"}}).text();

// The launcher's folders in a scratch folder, and the profile it would write for
// them with the renderer bundle as the read root.
class Folders {
 public:
  Folders() : base_(dir_.path()) {
    const std::string metal =
        base_ + "/cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal";
    fs::create_directories(base_ + "/data/Renderer/Logs");
    fs::create_directories(metal);
    profile_ = launcher::isolationProfile(kBundle, base_ + "/data", base_ + "/host", metal).value();
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  // A new session directory in the data folder (mode 0700, as the plug-in wants).
  std::string session(const std::string& name) const {
    const std::string path = base_ + "/data/" + name;
    fs::create_directory(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string log() const { return base_ + "/data/Renderer/Logs/Player.log"; }
  const std::string& profile() const { return profile_; }

 private:
  test::TempDir dir_;
  const std::string& base_;
  std::string profile_;
};

template <typename Ready>
bool waitFor(Ready ready) {
  const auto limit = Clock::now() + kStartLimit;
  while (!ready()) {
    if (Clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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
  std::vector<std::string> command;
  if (confined) command = {KOBAL_SANDBOX_RUNNER_BINARY, "-p", folders.profile()};
  command.insert(command.end(), {kPlayer, "--session-dir", session, "--session-id", "bench",
                                 "--build-id", "bench", "--width", side, "--height", side, "--fps",
                                 "0", "-disableaudio", "-logFile", folders.log()});
  test::Subprocess player({.argv = command, .input = test::Redirect::pipe()});
  std::optional<receiver::Stream> stream;
  if (!waitFor([&] {
        try {
          stream.emplace(receiver::Stream::open(session));
          return true;
        } catch (const receiver::ReaderError&) {
          return false;
        }
      })) {
    return std::nullopt;
  }
  auto sequence = [&] { return stream->header().frameSequence.load(std::memory_order_acquire); };
  if (!player.send(kActivate) || !waitFor([&] { return sequence() >= 2; })) return std::nullopt;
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
