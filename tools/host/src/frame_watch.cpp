/*
 * Waits for the newest frame and, for each one it gets, checks it against a second copy, notes
 * latency and sequence and may keep a thumbnail. The frame is read into a scratch buffer and
 * becomes the last frame only at the end, so a wait without a frame leaves the last one as it was.
 */
#include "frame_watch.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "receiver/follow.h"

namespace host {
namespace {

constexpr std::uint32_t kThumbnailWidth = 160;
constexpr std::size_t kMostKept = 48;

}  // namespace

FrameWatch::FrameWatch(const receiver::Stream& stream) : stream_(stream), reader_(stream) {}

receiver::WaitResult FrameWatch::readNewer(receiver::FrameReader::Deadline deadline,
                                           const receiver::ProducerWatch* producer) {
  const receiver::WaitResult result = reader_.waitNewest(scratch_, deadline, producer);
  if (result != receiver::WaitResult::frame) return result;
  check(scratch_);
  // The times are unsigned, so a read time before the publication time would wrap to a huge
  // latency; such frames are left out.
  if (scratch_.ownTimestamp && scratch_.readNs >= scratch_.timestampNs) {
    latencies_.push_back(static_cast<std::int64_t>(scratch_.readNs - scratch_.timestampNs));
  }
  sequences_.push_back(scratch_.sequence);
  keepThumbnail(scratch_);
  // Swapping hands the old frame's buffer to the next read.
  std::swap(last_, scratch_);
  return result;
}

std::uint64_t FrameWatch::framesPublished() const noexcept {
  // The counter moves by two for each frame: 10 means 5 frames.
  return stream_.header().frameSequence.load(std::memory_order_acquire) / 2;
}

// The same frame copied once more where it lies: while the reader confirms that the
// view is still that frame, both copies must be equal.
void FrameWatch::check(const receiver::Frame& frame) {
  const receiver::FrameView view = reader_.viewOfLast();
  secondCopy_.resize(frame.bytes.size());
  std::memcpy(secondCopy_.data(), view.bytes, secondCopy_.size());
  // Asked after the copy, since the view may be overwritten while it is being copied; an
  // unconfirmed copy proves nothing and is not counted.
  if (!reader_.stillIntact(view)) return;
  ++checked_;
  if (secondCopy_ != frame.bytes) ++tornAccepted_;
}

void FrameWatch::keepThumbnail(const receiver::Frame& frame) {
  // The sequence was added just before, so size - 1 is this frame's index, and the first frame is
  // kept.
  if ((sequences_.size() - 1) % keepEvery_ != 0) return;
  kept_.push_back(
      makeThumbnail(receiver::imageOf(stream_, frame), frame.sequence, kThumbnailWidth));
  if (kept_.size() < kMostKept) return;
  std::vector<Thumbnail> half;
  // With 48 kept at spacing 1, indexes 0, 2, ... 46 stay, and the next one kept is 48, at spacing
  // 2.
  for (std::size_t i = 0; i < kept_.size(); i += 2) half.push_back(std::move(kept_[i]));
  kept_ = std::move(half);
  keepEvery_ *= 2;
}

std::vector<Thumbnail> FrameWatch::thumbnails(std::size_t count) const {
  if (kept_.size() <= count) return kept_;
  // Handled apart because the spacing below divides by count - 1.
  if (count == 1) return {kept_.back()};
  std::vector<Thumbnail> chosen;
  // For 24 kept and a count of 4, the indexes are 0, 7, 15 and 23.
  for (std::size_t i = 0; i < count; ++i) {
    // The first and the last kept, and the rest evenly between.
    chosen.push_back(kept_[i * (kept_.size() - 1) / (count - 1)]);
  }
  return chosen;
}

}  // namespace host
