// The host's sweep of old session directories at its start: one pass of
// removeStaleSessions over a Sessions folder of N sessions, half of them left by a
// renderer that is gone and half of a renderer that runs (this process), against
// its floor on the same folder in the same iteration: a plain listing with one
// openat and fstat of each session, what any sweep must at least do (`ratio`), and
// that with the removal of the stale sessions by their known names, which on most
// file systems costs more than the rest (`ratio_with_removal`). The stale sessions
// are laid out again before each pass, outside the timed regions.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kobal/frame_stream.h"
#include "platform/unique_fd.h"
#include "receiver/renderer_folders.h"
#include "receiver/stale_sessions.h"
#include "stale_session.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The floor: list the folder and enter each session once, without following a link.
std::size_t listAndEnter(const std::string& sessions) {
  DIR* const folder = ::opendir(sessions.c_str());
  if (folder == nullptr) throw std::runtime_error("cannot list " + sessions);
  std::size_t entered = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const platform::UniqueFd session(
        ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat identity {};
    if (session && ::fstat(session.get(), &identity) == 0) ++entered;
  }
  ::closedir(folder);
  return entered;
}

// The least a removal of the stale sessions costs: their one document and the
// folder, by name, through the Sessions folder.
void removeByName(const std::string& sessions, int staleCount) {
  const platform::UniqueFd folder(
      ::open(sessions.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (int i = 0; i < staleCount; ++i) {
    const std::string name = "stale-" + std::to_string(i);
    const platform::UniqueFd session(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!session || ::unlinkat(session.get(), kobal::stream::kStatusName, 0) != 0 ||
        ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) != 0) {
      throw std::runtime_error("cannot remove " + name);
    }
  }
}

void staleSessionSweep(benchmark::State& state) {
  const int sessionCount = static_cast<int>(state.range(0));
  const int staleCount = sessionCount / 2;
  const test::TempDir scratch;
  const std::string sessions = scratch.file("Renderer/Sessions");
  std::filesystem::create_directories(sessions);
  const std::string ownMark = bench::markLike(::getpid());
  for (int i = staleCount; i < sessionCount; ++i) {
    bench::layOutSession(sessions + "/live-" + std::to_string(i), ::getpid(), ownMark);
  }
  const pid_t gone = bench::endedProcess();
  const std::string goneMark = bench::markLike(gone);

  double sweepSeconds = 0;
  double floorSeconds = 0;
  double removalSeconds = 0;
  const auto layOutStale = [&] {
    for (int i = 0; i < staleCount; ++i) {
      bench::layOutSession(sessions + "/stale-" + std::to_string(i), gone, goneMark);
    }
  };
  for (auto _ : state) {
    layOutStale();
    const Clock::time_point floorStart = Clock::now();
    const std::size_t entered = listAndEnter(sessions);
    const Clock::time_point removalStart = Clock::now();
    removeByName(sessions, staleCount);
    const Clock::time_point removalEnd = Clock::now();
    layOutStale();
    const Clock::time_point sweepStart = Clock::now();
    const receiver::StaleSweep sweep =
        receiver::removeStaleSessions(receiver::openRendererFolder(sessions));
    const Clock::time_point sweepEnd = Clock::now();
    if (entered != static_cast<std::size_t>(sessionCount) ||
        sweep.removed.size() != static_cast<std::size_t>(staleCount)) {
      state.SkipWithError("the sweep did not remove exactly the stale sessions");
      break;
    }
    const double sweepTime = std::chrono::duration<double>(sweepEnd - sweepStart).count();
    sweepSeconds += sweepTime;
    floorSeconds += std::chrono::duration<double>(removalStart - floorStart).count();
    removalSeconds += std::chrono::duration<double>(removalEnd - removalStart).count();
    state.SetIterationTime(sweepTime);
  }
  state.counters["floor_us"] =
      benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["removal_us"] =
      benchmark::Counter(removalSeconds * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = floorSeconds > 0 ? sweepSeconds / floorSeconds : 0;
  state.counters["ratio_with_removal"] = sweepSeconds / (floorSeconds + removalSeconds);
  state.counters["sessions"] = sessionCount;
}

BENCHMARK(staleSessionSweep)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
