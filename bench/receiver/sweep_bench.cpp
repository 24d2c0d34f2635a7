// The host's sweep of old session directories at its start: one pass of
// removeStaleSessions over a Sessions folder of N sessions, half of them left by a
// renderer that is gone and half of a renderer that runs (this process), against
// its floor on the same folder in the same iteration: a plain listing with one
// openat and fstat of each session, what any sweep must at least do. The stale
// sessions are laid out again before each iteration, outside the timed region.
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
#include "platform/file_creator.h"
#include "platform/producer_mark.h"
#include "platform/unique_fd.h"
#include "receiver/renderer_folders.h"
#include "receiver/stale_sessions.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The process identifier of a process that has ended and been reaped.
pid_t endedProcess() {
  test::Subprocess ended([] { return 0; });
  ended.wait();
  return ended.pid();
}

// A session directory as a renderer leaves it: its status document naming its
// producer, marked by it.
void layOutSession(const std::string& folder, pid_t producer, const std::string& mark) {
  fs::create_directory(folder);
  const std::string status = folder + "/" + kobal::stream::kStatusName;
  test::writeFile(status, "{\"producerPID\":" + std::to_string(producer) + ",\"state\":\"live\"}");
  const platform::UniqueFd fd(::open(status.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || !platform::files::recordCreator(fd.get(), mark)) {
    throw std::runtime_error("cannot mark " + status + " (the file system keeps no attributes?)");
  }
}

// The floor: list the folder and enter each session once, without following a link.
std::size_t listAndEnter(const std::string& sessions) {
  DIR* const folder = ::opendir(sessions.c_str());
  if (folder == nullptr) throw std::runtime_error("cannot list " + sessions);
  std::size_t entered = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const platform::UniqueFd session(::openat(::dirfd(folder), entry->d_name,
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat identity {};
    if (session && ::fstat(session.get(), &identity) == 0) ++entered;
  }
  ::closedir(folder);
  return entered;
}

void staleSessionSweep(benchmark::State& state) {
  const int sessionCount = static_cast<int>(state.range(0));
  const int staleCount = sessionCount / 2;
  const test::TempDir scratch;
  const std::string sessions = scratch.file("Renderer/Sessions");
  fs::create_directories(sessions);
  const std::string ownMark = platform::producerMarkOfThisProcess();
  if (ownMark.empty()) throw std::runtime_error("cannot read this process's launch date");
  for (int i = staleCount; i < sessionCount; ++i) {
    layOutSession(sessions + "/live-" + std::to_string(i), ::getpid(), ownMark);
  }
  const pid_t gone = endedProcess();
  // Its mark as the renderer would have made it: the identifier and a launch date.
  const std::string goneMark = std::to_string(gone) + ownMark.substr(ownMark.find(' '));

  double sweepSeconds = 0;
  double floorSeconds = 0;
  for (auto _ : state) {
    for (int i = 0; i < staleCount; ++i) {
      layOutSession(sessions + "/stale-" + std::to_string(i), gone, goneMark);
    }
    const Clock::time_point floorStart = Clock::now();
    const std::size_t entered = listAndEnter(sessions);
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
    floorSeconds += std::chrono::duration<double>(sweepStart - floorStart).count();
    state.SetIterationTime(sweepTime);
  }
  state.counters["floor_us"] =
      benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = floorSeconds > 0 ? sweepSeconds / floorSeconds : 0;
  state.counters["sessions"] = sessionCount;
}

BENCHMARK(staleSessionSweep)->Arg(0)->Arg(10)->Arg(100)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
