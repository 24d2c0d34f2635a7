// The frame path on Vulkan (Mesa's lavapipe here) through the real plug-in.
//
// VulkanPublish/completionHandler: the plug-in's completion handler publishing a
// frame out of its Vulkan staging memory, against a bare memcpy of the same bytes
// out of memory of the same kind into a warm mapping of the stream file's size, slot
// after slot (goal: at most 1.10 times the memcpy). Both are timed on the plug-in's
// completion thread, in the same engine frame. The frame carries two render events
// and a copy of the same texture into the baseline's buffer: when the plug-in's wait
// returns the frame finished, the baseline memcpy runs (timed) inside that wait;
// the thread then runs the first handler until it enters the wait for the second,
// and that interval is the time of the handler and the release of its closure.
// "ratio" is the quotient of their sums, "ratio_median" the median of the frames'
// quotients. Each iteration
// runs one of each; "ratio" is their quotient.
//
// VulkanCopy/imageToBuffer: an engine frame holding only the plug-in's copy of the
// texture into its staging buffer (with its barriers), from submission until the
// engine has seen its timeline reach the frame, against a memcpy of the same bytes
// on the CPU; "emptyFrame_us" is the same for a frame with no work, the cost of
// submitting and waiting alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kobal/frame_stream.h"
#include "receiver/stream.h"
#include "vulkan_engine_frame.h"
#include "warm_mapping.h"

namespace bench {
namespace {

constexpr int kWarmFrames = 3;

// Until the stream's frame sequence reaches `sequence`; false after a generous
// deadline (a frame that was dropped).
bool waitForSequence(const receiver::Stream& stream, std::uint64_t sequence) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stream.header().frameSequence.load(std::memory_order_acquire) < sequence) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The first handler's interval for `frameNumber`: from the wait that returned the
// frame finished to the next wait the thread entered.
std::int64_t firstHandlerNs(const std::vector<TimelineWait>& waits, std::uint64_t frameNumber) {
  for (std::size_t i = 0; i + 1 < waits.size(); ++i) {
    if (waits[i].value == frameNumber && waits[i].result == VK_SUCCESS) {
      return waits[i + 1].enteredNs - waits[i].returnedNs;
    }
  }
  return -1;
}

void publish(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto shape = kobal::stream::geometry(size, size);
  VulkanEngine& engine = VulkanEngine::get();
  VulkanSession session(size, size);
  const receiver::Stream stream = receiver::Stream::open(session.directory());
  WarmMapping baseline(session.directory() + "/baseline.bin",
                       static_cast<std::size_t>(shape.fileBytes));
  const BaselineStaging staging(engine.device(), shape.frameBytes);

  std::uint64_t published = 0;
  std::uint64_t baselineSequence = 2;
  bool intact = true;
  // One engine frame: the plug-in's two copies and the baseline's, then its two
  // publications and the baseline memcpy, all on the plug-in's thread.
  auto frame = [&](std::int64_t& publishNs, std::int64_t& copyNs) {
    engine.takeWaits();
    // The baseline's copy first: each memcpy's source then has as much traffic after
    // it (two frames' copies) before it is read.
    intact = session.beginFrame(2, [&](VkCommandBuffer commandBuffer) {
      staging.recordCopy(commandBuffer, session.texture().image(), shape.stride);
    }) && intact;
    const std::uint64_t frameNumber = engine.cycle().frameNumber();
    std::uint8_t* slot =
        baseline.data() + kobal::stream::slotOffset(
                              kobal::stream::slotForSequence(baselineSequence), shape.frameBytes);
    baselineSequence += 2;
    engine.copyOnCompletion(frameNumber, slot, staging.data(),
                            static_cast<std::size_t>(shape.frameBytes), &copyNs);
    engine.cycle().submit();
    published += 2;
    intact = waitForSequence(stream, 2 * published) && intact;
    // The second handler's wait has entered once the second frame is published.
    publishNs = firstHandlerNs(engine.takeWaits(), frameNumber);
  };

  std::int64_t publishTime = 0;
  std::int64_t copyTime = 0;
  for (int i = 0; i < kWarmFrames; ++i) frame(publishTime, copyTime);
  double publishNs = 0;
  double copyNs = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    frame(publishTime, copyTime);
    publishNs += static_cast<double>(publishTime);
    copyNs += static_cast<double>(copyTime);
    ratios.push_back(static_cast<double>(publishTime) / static_cast<double>(copyTime));
    state.SetIterationTime(static_cast<double>(publishTime) * 1e-9);
  }
  if (!intact || stream.header().frameSequence.load() != 2 * published) {
    state.SkipWithError("not every frame was published");
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["memcpy_us"] = copyNs / iterations / 1000;
  state.counters["ratio"] = publishNs / copyNs;
  // A status report that the file system holds up, or a preemption on a loaded
  // machine, weighs heavily in the sums; the median frame does not see them.
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                   ratios.end());
  state.counters["ratio_median"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(shape.frameBytes));
}

void gpuCopy(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto shape = kobal::stream::geometry(size, size);
  const auto frameBytes = static_cast<std::size_t>(shape.frameBytes);
  VulkanEngine& engine = VulkanEngine::get();
  VulkanSession session(size, size);
  const receiver::Stream stream = receiver::Stream::open(session.directory());
  std::vector<std::uint8_t> source(frameBytes, 0x5A);
  std::vector<std::uint8_t> target(frameBytes, 0);

  auto submitAndWait = [&] {
    const std::int64_t start = nowNs();
    engine.cycle().submit();
    engine.cycle().waitForAll();
    return nowNs() - start;
  };
  std::uint64_t published = 0;
  bool intact = true;
  double copyNs = 0;
  double memcpyNs = 0;
  double emptyNs = 0;
  for (auto _ : state) {
    intact = session.beginFrame(1) && intact;
    const std::int64_t copy = submitAndWait();
    copyNs += static_cast<double>(copy);
    state.SetIterationTime(static_cast<double>(copy) * 1e-9);
    // Untimed: the publication, so that the next copy finds a free staging buffer.
    intact = waitForSequence(stream, 2 * ++published) && intact;
    engine.cycle().begin();
    emptyNs += static_cast<double>(submitAndWait());
    const std::int64_t start = nowNs();
    std::memcpy(target.data(), source.data(), frameBytes);
    benchmark::ClobberMemory();
    memcpyNs += static_cast<double>(nowNs() - start);
  }
  if (!intact) state.SkipWithError("not every frame was published");
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["memcpy_us"] = memcpyNs / iterations / 1000;
  state.counters["emptyFrame_us"] = emptyNs / iterations / 1000;
  state.counters["ratio"] = copyNs / memcpyNs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frameBytes));
}

BENCHMARK(publish)
    ->Name("VulkanPublish/completionHandler")
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(gpuCopy)
    ->Name("VulkanCopy/imageToBuffer")
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
