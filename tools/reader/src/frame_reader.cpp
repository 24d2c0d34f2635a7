#include "stream_reader/frame_reader.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/clock.h"

namespace kobal::reader {
namespace {

// Reads before giving up for now. A publication keeps the sequence odd only for the
// copy of one frame; a sequence that stays odd longer (a producer that died in the
// middle of a publication) must not hang the host.
constexpr int kAttempts = 1000;

}  // namespace

FrameReader::FrameReader(const Stream& stream) : stream_(stream) {
  const std::uint64_t now = stream.header().frameSequence.load(std::memory_order_acquire);
  const std::uint64_t newest = now & ~std::uint64_t{1};
  countFrom_ = newest >= 2 ? newest - 2 : 0;
}

ReadResult FrameReader::readNewest(Frame& frame) {
  const stream::Header& header = stream_.header();
  const std::size_t frameBytes = static_cast<std::size_t>(stream_.geometry().frameBytes);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::uint64_t s = header.frameSequence.load(std::memory_order_acquire);
    if (s == 0) return ReadResult::none;
    if (s % 2 != 0) {
      std::this_thread::yield();
      continue;
    }
    if (s == lastSequence_) return ReadResult::unchanged;

    frame.bytes.resize(frameBytes);
    std::memcpy(frame.bytes.data(), stream_.slot(stream::slotForSequence(s)), frameBytes);
    const std::uint64_t timestamp = header.timestampNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = header.frameSequence.load(std::memory_order_relaxed);
    // The slot of s is next written by the publication that starts at s + 5.
    if (after > s + 4) {
      ++tornReadsRetried_;
      continue;
    }

    frame.readNs = platform::wallClockNs();
    frame.sequence = s;
    frame.timestampNs = timestamp;
    frame.ownTimestamp = after == s;
    const std::uint64_t previous = lastSequence_ > countFrom_ ? lastSequence_ : countFrom_;
    if (s > previous + 2) framesSkipped_ += (s - previous) / 2 - 1;
    lastSequence_ = s;
    ++framesRead_;
    return ReadResult::frame;
  }
  return ReadResult::busy;
}

}  // namespace kobal::reader
