#include "receiver/frame_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/sequence_wait.h"
#include "receiver/host_clock.h"
#include "receiver/producer.h"

namespace receiver {
namespace {

// Reads before giving up for now. A publication keeps the sequence odd only for the
// copy of one frame; a sequence that stays odd longer (a producer that died in the
// middle of a publication) must not hang the host.
constexpr int kAttempts = 1000;

// The producer's counter starts at 0 and grows by one a store, and the protocol
// counts on the value s + 5 after an even s: a larger value would have to wrap, so
// no producer stores it.
constexpr std::uint64_t kLastSequence = std::numeric_limits<std::uint64_t>::max() - 5;

// The longest sleep between two looks at the stream when no wake comes: the stream's
// end and a producer's exit wake no one reliably (a producer may die between its last
// store and its wake), so they are noticed within this.
constexpr auto kLongestSleep = std::chrono::milliseconds(50);

}  // namespace

FrameReader::FrameReader(const Stream& stream) : stream_(stream) {
  const std::uint64_t now = stream.header().frameSequence.load(std::memory_order_acquire);
  const std::uint64_t newest = now & ~std::uint64_t{1};
  countFrom_ = newest >= 2 ? newest - 2 : 0;
}

ReadResult FrameReader::breaks() {
  broken_ = true;
  return ReadResult::broken;
}

ReadResult FrameReader::newest(std::uint64_t& sequence) {
  if (broken_) return ReadResult::broken;
  const std::uint64_t s = stream_.header().frameSequence.load(std::memory_order_acquire);
  // The counter never goes back: a lower value than one read before is not the
  // producer's (or the mapping has been replaced by zeros).
  if (s < lastSequence_ || s > kLastSequence) return breaks();
  if (s == 0) return stream_.intact() ? ReadResult::none : breaks();
  if (s % 2 != 0) return ReadResult::busy;
  if (s == lastSequence_) return ReadResult::unchanged;
  sequence = s;
  return ReadResult::frame;
}

void FrameReader::accept(std::uint64_t sequence) {
  const std::uint64_t previous = lastSequence_ > countFrom_ ? lastSequence_ : countFrom_;
  if (sequence > previous + 2) framesSkipped_ += (sequence - previous) / 2 - 1;
  lastSequence_ = sequence;
  ++framesRead_;
}

ReadResult FrameReader::readNewest(Frame& frame) {
  frame.bytes.resize(static_cast<std::size_t>(stream_.geometry().frameBytes));
  return readNewestInto(frame.bytes.data(), frame);
}

// Finds the newest frame and hands its sequence to `take`, which answers the result,
// or nothing when a publication overtook it and the read starts again.
template <typename Take>
ReadResult FrameReader::retrying(Take&& take) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::uint64_t s = 0;
    const ReadResult found = newest(s);
    if (found == ReadResult::busy) {
      std::this_thread::yield();
      continue;
    }
    if (found != ReadResult::frame) return found;
    if (const std::optional<ReadResult> taken = take(s)) return *taken;
  }
  return ReadResult::busy;
}

ReadResult FrameReader::readNewestInto(std::uint8_t* destination, Frame& frame) {
  const kobal::stream::Header& header = stream_.header();
  const std::size_t frameBytes = static_cast<std::size_t>(stream_.geometry().frameBytes);
  return retrying([&](std::uint64_t s) -> std::optional<ReadResult> {
    std::memcpy(destination, stream_.slot(kobal::stream::slotForSequence(s)), frameBytes);
    const std::uint64_t timestamp = header.timestampNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = header.frameSequence.load(std::memory_order_relaxed);
    if (after < s) return breaks();
    if (!slotUnchanged(s, after)) {
      ++tornReadsRetried_;
      return std::nullopt;
    }
    // A copy made while the file shrank may hold zeros for what was lost.
    if (!stream_.intact()) return breaks();

    frame.readNs = platform::wallClockNs();
    frame.sequence = s;
    frame.timestampNs = timestamp;
    frame.ownTimestamp = after == s;
    frame.hostTimestampNs = frame.ownTimestamp ? hostTimeOfWallClock(timestamp) : 0;
    accept(s);
    return ReadResult::frame;
  });
}

ReadResult FrameReader::viewNewest(FrameView& view) {
  return retrying([&](std::uint64_t s) -> std::optional<ReadResult> {
    if (!stream_.intact()) return breaks();
    const kobal::stream::Header& header = stream_.header();
    const std::uint64_t timestamp = header.timestampNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    view.sequence = s;
    view.bytes = stream_.slot(kobal::stream::slotForSequence(s));
    view.ownTimestamp = header.frameSequence.load(std::memory_order_relaxed) == s;
    view.timestampNs = view.ownTimestamp ? timestamp : 0;
    view.hostTimestampNs = view.ownTimestamp ? hostTimeOfWallClock(timestamp) : 0;
    accept(s);
    return ReadResult::frame;
  });
}

FrameView FrameReader::viewOfLast() const {
  if (lastSequence_ == 0) return {};
  return {lastSequence_, stream_.slot(kobal::stream::slotForSequence(lastSequence_))};
}

template <typename Read>
WaitResult FrameReader::waiting(Deadline deadline, const ProducerWatch* producer, Read&& read) {
  const std::atomic<std::uint64_t>& word = stream_.header().frameSequence;
  for (;;) {
    // Taken before the read: once `ended` is set, that read finds the last frame, and
    // a publication after the sequence was taken ends the sleep below at once.
    const bool ended = stream_.ended();
    const std::uint64_t seen = word.load(std::memory_order_acquire);
    const bool gone = !ended && producer != nullptr && producer->gone();
    const ReadResult result = read();
    if (result == ReadResult::frame) return WaitResult::frame;
    if (result == ReadResult::broken) return WaitResult::broken;
    // A sequence left odd is a publication under way, or one its producer died in.
    if (result != ReadResult::busy || gone) {
      if (ended) return WaitResult::ended;
      if (gone) return WaitResult::gone;
    }
    const Deadline now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitResult::timedOut;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    platform::waitSequenceChange(word, seen,
                                 std::min<std::chrono::nanoseconds>(left, kLongestSleep));
  }
}

WaitResult FrameReader::waitNewest(Frame& frame, Deadline deadline, const ProducerWatch* producer) {
  frame.bytes.resize(static_cast<std::size_t>(stream_.geometry().frameBytes));
  return waitNewestInto(frame.bytes.data(), frame, deadline, producer);
}

WaitResult FrameReader::waitNewestInto(std::uint8_t* destination, Frame& frame, Deadline deadline,
                                       const ProducerWatch* producer) {
  return waiting(deadline, producer, [&] { return readNewestInto(destination, frame); });
}

WaitResult FrameReader::waitView(FrameView& view, Deadline deadline,
                                 const ProducerWatch* producer) {
  return waiting(deadline, producer, [&] { return viewNewest(view); });
}

bool FrameReader::stillIntact(const FrameView& view) const {
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint64_t after = stream_.header().frameSequence.load(std::memory_order_relaxed);
  return !broken_ && view.bytes != nullptr && slotUnchanged(view.sequence, after) &&
         stream_.intact();
}

}  // namespace receiver
