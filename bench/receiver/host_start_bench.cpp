// The host's start with 100 stale session directories in the renderer's data folder,
// exec to exit, on a throwaway home: a renderer bundle whose launcher cannot be
// executed and no sandbox runner beside it, so that the host does its sweep and then
// stops. Beside it, interleaved, the same start on an empty Sessions folder (what the
// start costs without the sweep), and, when KOBAL_PEER_HOST names another build's
// host (an older one, to compare two sweeps), that host on the same two folders.
// Medians, since a start now and then waits on the file system's journal.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_chain/private_home.h"
#include "stale_session.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* peerHost() {
  const char* chosen = std::getenv("KOBAL_PEER_HOST");
  return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

class Start {
 public:
  explicit Start(int staleCount)
      : home_(scratch_.path()),
        sessions_(home_.dataFolder() + "/Renderer/Sessions"),
        bundle_(scratch_.file("Renderer.app")),
        staleCount_(staleCount),
        gone_(bench::endedProcess()),
        goneMark_(bench::markLike(gone_)) {
    std::filesystem::create_directories(sessions_);
    std::filesystem::create_directories(bundle_ + "/Contents/MacOS");
    const std::string launcher = bundle_ + "/Contents/MacOS/renderer-launcher";
    test::writeFile(launcher, "#!/nonexistent/interpreter\n");
    ::chmod(launcher.c_str(), 0755);
  }

  // Milliseconds from the host's start to its exit, the stale sessions laid out
  // before (or none, `withSessions` false).
  double run(const std::string& host, bool withSessions) {
    const int count = withSessions ? staleCount_ : 0;
    for (int i = 0; i < count; ++i) {
      bench::layOutSession(sessions_ + "/stale-" + std::to_string(i), gone_, goneMark_);
    }
    const Clock::time_point start = Clock::now();
    const test::ProgramRun ran =
        home_.run(host, {"--renderer", bundle_, "--output", scratch_.file("output")},
                  std::chrono::seconds(30));
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ran.unavailable.empty()) throw std::runtime_error(ran.unavailable);
    // It stops for want of a renderer, having swept every stale session.
    if (ran.exitStatus != 1 || test::listNames(sessions_).size() != 0) {
      throw std::runtime_error(host + " did not sweep and stop:\n" + ran.output);
    }
    return elapsed;
  }

 private:
  test::TempDir scratch_;
  test::PrivateHome home_;
  std::string sessions_;
  std::string bundle_;
  int staleCount_;
  pid_t gone_;
  std::string goneMark_;
};

void hostStart(benchmark::State& state) {
  Start start(static_cast<int>(state.range(0)));
  const char* peer = peerHost();
  std::vector<double> swept, empty, peerSwept, peerEmpty;
  try {
    for (auto _ : state) {
      const double ms = start.run(KOBAL_HOST_BINARY, true);
      swept.push_back(ms);
      state.SetIterationTime(ms / 1e3);
      empty.push_back(start.run(KOBAL_HOST_BINARY, false));
      if (peer != nullptr) {
        peerSwept.push_back(start.run(peer, true));
        peerEmpty.push_back(start.run(peer, false));
      }
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.counters["median_ms"] = median(swept);
  state.counters["empty_ms"] = median(empty);
  state.counters["sweep_ms"] = median(swept) - median(empty);
  if (peer != nullptr) {
    state.counters["peer_ms"] = median(peerSwept);
    state.counters["peer_sweep_ms"] = median(peerSwept) - median(peerEmpty);
    state.counters["ratio"] = median(swept) / median(peerSwept);
  }
}

BENCHMARK(hostStart)->Arg(100)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
