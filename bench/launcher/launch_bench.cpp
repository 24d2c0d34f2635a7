// The launcher's own time from its start to the hand-off: every step before execv
// (folders, profile and its stored copy, TMPDIR, argument vector, log rotation), on
// a home folder of its own whose folders exist from an earlier start, as at every
// start but the first.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <variant>
#include <vector>

#include <stdexcept>
#include <string>

#include "kobal/identifiers.h"
#include "launch.h"
#include "log_rotation.h"
#include "platform/clock.h"
#include "platform/file_manager.h"
#include "platform/open_folder.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace {

namespace files = platform::files;
using platform::paths::join;

// Not $TMPDIR: each start sets it in this process to the launcher's own folder, which
// the next benchmark's scratch folder no longer holds.
constexpr const char* kScratchParent = "/tmp";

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
  const test::TempDir scratch(kScratchParent);
  const std::string home = join(scratch.path(), "home");
  const std::string logs = join(join(home, kobal::kDataFolder), "Renderer/Logs");
  const launcher::LaunchSources sources{
      .executablePath =
          [&] {
            return std::optional<std::string>(
                join(scratch.path(),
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

// The floor for pruning: what any pruning must do, in the open folder.
void pruneFloor(const std::string& logs) {
  DIR* folder = ::opendir(logs.c_str());
  if (folder == nullptr) throw std::runtime_error("cannot list the Logs folder");
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with("Player-") && name.ends_with(".log")) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i + launcher::kKeptPlayerLogs < names.size(); ++i) {
    ::unlinkat(::dirfd(folder), names[i].c_str(), 0);
  }
  ::closedir(folder);
}

// The rotation's pruning of 10,000 old logs against the floor, in turns in one run:
// the iteration time is the rotation's, "ratio" the rotation's time over the floor's.
void pruneAgainstFloor(benchmark::State& state) {
  const test::TempDir scratch(kScratchParent);
  const std::string logs = join(scratch.path(), "Logs");
  const auto created = platform::files::OpenFolder::create(logs);
  const auto& folder = std::get<platform::files::OpenFolder>(created);
  double rotation = 0;
  double floor = 0;
  for (auto _ : state) {
    fill(logs, kOldLogs);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(launcher::rotatePlayerLog(folder, 1767225600.0, 4242));
    const auto rotated = std::chrono::steady_clock::now();
    fill(logs, kOldLogs);
    const auto floorStart = std::chrono::steady_clock::now();
    pruneFloor(logs);
    const auto floorEnd = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(rotated - start).count();
    rotation += seconds;
    floor += std::chrono::duration<double>(floorEnd - floorStart).count();
    state.SetIterationTime(seconds);
  }
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = rotation / floor;
}

BENCHMARK(pruneAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(launchToHandOff)
    ->ArgName("logs_folder")  // 0 empty, 1 10,000 other files, 2 10,000 old player logs
    ->Arg(kEmpty)
    ->Arg(kOtherFiles)
    ->Arg(kOldLogs)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
