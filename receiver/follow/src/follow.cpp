/*
 * Follows a stream for a limited time and works out the figures of the run. follow() alternates
 * waits for a newer frame with polls of the status; if the stream ended, it then tries for one
 * last frame and waits briefly for the producer's last report. The counts come from FrameReader
 * and from the header's sequence at start and end, and the latencies gathered on the way go to
 * summarize().
 */
#include "receiver/follow.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

namespace receiver {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// The producer marks the stream ended before it reports "stopping"; how long to wait
// for that report once the stream has ended.
constexpr auto kLastReportLimit = std::chrono::seconds(1);
constexpr auto kLastReportPoll = std::chrono::milliseconds(5);

// A state that a stopped producer no longer reports.
bool running(const std::optional<Status>& status) {
  return status &&
         (status->state == "starting" || status->state == "active" || status->state == "hidden");
}

// The index is rounded down: for 10 sorted values, 50 gives 9 * 50 / 100 = 4 and 99 gives 8, the
// second largest. An empty vector would make size() - 1 wrap, so summarize returns before calling
// this.
std::int64_t percentile(const std::vector<std::int64_t>& sorted, int percent) {
  const std::size_t index = (sorted.size() - 1) * static_cast<std::size_t>(percent) / 100;
  return sorted[index];
}

}  // namespace

Latency summarize(std::vector<std::int64_t>& latenciesNs) {
  Latency latency;
  if (latenciesNs.empty()) return latency;
  std::sort(latenciesNs.begin(), latenciesNs.end());
  latency.samples = latenciesNs.size();
  latency.minNs = latenciesNs.front();
  latency.maxNs = latenciesNs.back();
  latency.p50Ns = percentile(latenciesNs, 50);
  latency.p99Ns = percentile(latenciesNs, 99);
  // Summed as long double, since the total of many 64-bit values may not fit in 64 bits.
  const long double sum =
      std::accumulate(latenciesNs.begin(), latenciesNs.end(), static_cast<long double>(0));
  latency.meanNs = static_cast<std::int64_t>(sum / static_cast<long double>(latenciesNs.size()));
  return latency;
}

// imageOf casts the descriptor's number straight to platform::PixelOrder, so the values must
// agree.
static_assert(static_cast<std::uint32_t>(platform::PixelOrder::bgra) ==
                  kobal::stream::kPixelOrderBGRA &&
              static_cast<std::uint32_t>(platform::PixelOrder::rgba) ==
                  kobal::stream::kPixelOrderRGBA);

// The image points into frame.bytes, so it is usable only while frame keeps them.
FrameImage imageOf(const Stream& stream, const Frame& frame) {
  const Descriptor& d = stream.descriptor();
  // The descriptor's pixel order is one of the two, checked when it was read.
  return FrameImage{frame.bytes.data(),
                    d.width,
                    d.height,
                    d.stride,
                    static_cast<platform::PixelOrder>(d.pixelOrder),
                    d.flipY};
}

FollowResult follow(const Stream& stream, StatusWatch& status, double seconds,
                    const ProducerWatch* producer) {
  FollowResult result;
  FrameReader reader(stream);
  // Clearing the low bit turns an odd 7 into 6; the count below takes frames as two apart.
  const std::uint64_t startSequence =
      stream.header().frameSequence.load(std::memory_order_acquire) & ~std::uint64_t{1};
  std::vector<std::int64_t> latencies;
  Frame scratch;

  const Clock::time_point start = Clock::now();
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  Clock::time_point nextStatus = start;
  auto readOne = [&](Clock::time_point until) {
    const WaitResult read = reader.waitNewest(scratch, until, producer);
    if (read != WaitResult::frame) return read;
    if (scratch.ownTimestamp) {
      latencies.push_back(static_cast<std::int64_t>(scratch.readNs - scratch.timestampNs));
    }
    // Keeps the new frame and leaves the older one in scratch for the next read to overwrite.
    std::swap(result.lastFrame, scratch);
    return read;
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= nextStatus) {
      status.poll();
      nextStatus = now + kStatusInterval;
    }
    if (now >= deadline) break;
    // Waits no longer than the next poll: with 250 ms to follow and no frame coming, waits end
    // near 100, 200 and 250 ms.
    const WaitResult read = readOne(std::min(nextStatus, deadline));
    if (read == WaitResult::gone) result.gone = true;
    if (read == WaitResult::broken || read == WaitResult::ended || result.gone) break;
  }
  result.broken = reader.broken();
  result.ended = !result.broken && stream.ended();
  if (result.ended) readOne(Clock::now());  // the time ran out just before the last frame
  status.poll();
  const auto reportLimit = Clock::now() + kLastReportLimit;
  // Without any status running() is false, so nothing is waited for.
  while (result.ended && running(status.latest()) && Clock::now() < reportLimit) {
    std::this_thread::sleep_for(kLastReportPoll);
    status.poll();
  }

  Figures& f = result.figures;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.framesRead = reader.framesRead();
  f.framesSkipped = reader.framesSkipped();
  f.tornReadsRetried = reader.tornReadsRetried();
  const std::uint64_t endSequence =
      stream.header().frameSequence.load(std::memory_order_acquire) & ~std::uint64_t{1};
  // The newest frame there at the start can be read too, so it counts as published.
  if (endSequence >= startSequence) {
    // From 10 to 20 this gives 5 + 1 = 6 frames; from 0 to 20 it gives 10, as no frame was there
    // at the start.
    f.framesPublished = (endSequence - startSequence) / 2 + (startSequence != 0 ? 1 : 0);
  }
  if (f.seconds > 0) {
    f.framesPerSecond = static_cast<double>(f.framesRead) / f.seconds;
    f.publishedPerSecond = static_cast<double>(f.framesPublished) / f.seconds;
  }
  f.latency = summarize(latencies);
  return result;
}

}  // namespace receiver
