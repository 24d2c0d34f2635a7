#include "frame_watch.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "kobal/frame_stream.h"
#include "receiver/follow.h"

namespace host {
namespace {

constexpr std::uint32_t kThumbnailWidth = 160;
constexpr std::size_t kMostKept = 48;

}  // namespace

FrameWatch::FrameWatch(const receiver::Stream& stream) : stream_(stream), reader_(stream) {}

bool FrameWatch::readNewer() {
  if (reader_.readNewest(scratch_) != receiver::ReadResult::frame) return false;
  check(scratch_);
  if (scratch_.ownTimestamp && scratch_.readNs >= scratch_.timestampNs) {
    latencies_.push_back(static_cast<std::int64_t>(scratch_.readNs - scratch_.timestampNs));
  }
  sequences_.push_back(scratch_.sequence);
  keepThumbnail(scratch_);
  std::swap(last_, scratch_);
  return true;
}

std::uint64_t FrameWatch::framesPublished() const noexcept {
  return stream_.header().frameSequence.load(std::memory_order_acquire) / 2;
}

// The same slot copied once more: as long as the counter has not reached s + 5 the
// producer has not begun to write that slot again, so both copies must be equal.
void FrameWatch::check(const receiver::Frame& frame) {
  const std::uint64_t s = frame.sequence;
  secondCopy_.resize(frame.bytes.size());
  std::memcpy(secondCopy_.data(), stream_.slot(kobal::stream::slotForSequence(s)),
              secondCopy_.size());
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint64_t after = stream_.header().frameSequence.load(std::memory_order_relaxed);
  if (!receiver::slotUnchanged(s, after) || !stream_.intact()) return;
  ++checked_;
  if (secondCopy_ != frame.bytes) ++tornAccepted_;
}

void FrameWatch::keepThumbnail(const receiver::Frame& frame) {
  if ((sequences_.size() - 1) % keepEvery_ != 0) return;
  kept_.push_back(
      makeThumbnail(receiver::imageOf(stream_, frame), frame.sequence, kThumbnailWidth));
  if (kept_.size() < kMostKept) return;
  std::vector<Thumbnail> half;
  for (std::size_t i = 0; i < kept_.size(); i += 2) half.push_back(std::move(kept_[i]));
  kept_ = std::move(half);
  keepEvery_ *= 2;
}

std::vector<Thumbnail> FrameWatch::thumbnails(std::size_t count) const {
  if (kept_.size() <= count) return kept_;
  if (count == 1) return {kept_.back()};
  std::vector<Thumbnail> chosen;
  for (std::size_t i = 0; i < count; ++i) {
    // The first and the last kept, and the rest evenly between.
    chosen.push_back(kept_[i * (kept_.size() - 1) / (count - 1)]);
  }
  return chosen;
}

}  // namespace host
