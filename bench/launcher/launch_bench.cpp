// The launcher's own time from its start to the hand-off: every step before execv
// (folders, profile and its stored copy, TMPDIR, argument vector, log rotation), on
// a home folder of its own whose folders exist from an earlier start, as at every
// start but the first.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "launch.h"
#include "platform/clock.h"
#include "platform/file_manager.h"
#include "platform/paths.h"

namespace {

namespace files = platform::files;
using platform::paths::join;

class Scratch {
 public:
  Scratch() {
    std::string pattern = "/tmp/kobal-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { files::removeItem(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

enum LogsFolder : int { kEmpty, kOtherFiles, kOldLogs };
constexpr int kFileCount = 10000;

std::string oldLog(int i) { return "Player-1700000000" + std::to_string(100000 + i) + "-1.log"; }

void fill(const std::string& logs, int kind) {
  for (int i = 0; i < kFileCount; ++i) {
    const std::string name = kind == kOldLogs ? oldLog(i) : "crash-" + std::to_string(i) + ".txt";
    const std::string path = join(logs, name);
    if (files::itemType(path) == files::ItemType::none && !files::writeAtomically(path, "")) {
      throw std::runtime_error("cannot fill the Logs folder");
    }
  }
}

void launchToHandOff(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Scratch scratch;
  const std::string home = join(scratch.path(), "home");
  const std::string logs =
      join(home, "Library/Application Support/Norvi/BrisaneAvatar/Renderer/Logs");
  const launcher::LaunchSources sources{
      .executablePath =
          [&] {
            return std::optional<std::string>(join(
                scratch.path(),
                "X/Host.app/Contents/Helpers/Renderer.app/Contents/MacOS/renderer-launcher"));
          },
      .homeFolder = [&] { return std::optional<std::string>(home); },
      .userCacheFolder = [&] { return std::optional<std::string>(join(scratch.path(), "cache")); },
      .secondsSince1970 = [] { return static_cast<double>(platform::wallClockNs()) / 1e9; },
      .processId = [] { return 4242; },
  };
  const char* argv[] = {"renderer-launcher", "-screen-width", "512"};
  if (!launcher::prepareLaunch(sources, "/usr/bin/sandbox-exec", 3, argv)) {
    state.SkipWithError("the launch failed");
    return;
  }

  for (auto _ : state) {
    if (kind != kEmpty) {
      state.PauseTiming();
      fill(logs, kind);  // old logs are pruned at every start: put them back
      state.ResumeTiming();
    }
    auto arguments = launcher::prepareLaunch(sources, "/usr/bin/sandbox-exec", 3, argv);
    benchmark::DoNotOptimize(arguments->argv());
  }
}

BENCHMARK(launchToHandOff)
    ->ArgName("logs_folder")  // 0 empty, 1 10,000 other files, 2 10,000 old player logs
    ->Arg(kEmpty)
    ->Arg(kOtherFiles)
    ->Arg(kOldLogs)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
