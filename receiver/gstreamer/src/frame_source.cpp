#include "frame_source.h"

#include <cstring>
#include <thread>

namespace receiver::gstreamer {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest the source waits without looking at its stop flag: short against the
// time a user waits for a pipeline to stop, long against the cost of one more call.
constexpr std::int32_t kSliceMs = 20;

std::string resultText(KobalReceiverResult result) { return KobalReceiverResultMessage(result); }

}  // namespace

FrameSource::~FrameSource() { KobalReceiverClose(receiver_); }

Outcome FrameSource::fail(const std::string& why, KobalReceiverResult result) {
  error_ = why + ": " + resultText(result);
  return Outcome::failed;
}

Outcome FrameSource::open(const std::string& sessionDirectory, milliseconds wait,
                          const std::atomic<bool>& stop) {
  const auto limit = Clock::now() + wait;
  for (;;) {
    if (stop.load()) return Outcome::stopped;
    const KobalReceiverResult opened = KobalReceiverOpen(sessionDirectory.c_str(), &receiver_);
    if (opened == KOBAL_RECEIVER_OK) break;
    if (opened != KOBAL_RECEIVER_NO_DESCRIPTOR) {
      return fail("cannot follow the frame stream of " + sessionDirectory, opened);
    }
    if (Clock::now() >= limit) {
      error_ = "the renderer did not describe a frame stream in " + sessionDirectory + " within " +
               std::to_string(wait.count()) + " ms";
      return Outcome::failed;
    }
    std::this_thread::sleep_for(milliseconds(kSliceMs));
  }
  const KobalReceiverResult described = KobalReceiverGeometry(receiver_, &geometry_);
  if (described != KOBAL_RECEIVER_OK) return fail("no geometry", described);
  return Outcome::frame;
}

// The kit's copy into a frame of the stream's own layout, then its rows tight and turned
// upright if asked. (A view of the slot would save the first copy, but the kit's view
// does not carry the frame's publication time.)
KobalReceiverResult FrameSource::copyRows(std::uint8_t* image, bool upright, SourceFrame& frame) {
  KobalFrameInfo info{};
  const KobalReceiverResult copied =
      KobalReceiverWaitFrame(receiver_, kSliceMs, staging_.data(), staging_.size(), &info);
  if (copied != KOBAL_RECEIVER_OK) return copied;
  const std::size_t rowBytes = std::size_t{geometry_.width} * 4;
  const bool reversed = upright && geometry_.flipY != 0;
  for (std::uint32_t row = 0; row < geometry_.height; ++row) {
    const std::uint32_t from = reversed ? geometry_.height - 1 - row : row;
    std::memcpy(image + row * rowBytes, staging_.data() + std::size_t{from} * geometry_.stride,
                rowBytes);
  }
  frame = {info.sequence, info.timestampNs, info.framesSkipped};
  return KOBAL_RECEIVER_OK;
}

Outcome FrameSource::quiet(milliseconds stallLimit) {
  KobalProducerState state{};
  const KobalReceiverResult asked =
      KobalReceiverProducerState(receiver_, static_cast<std::int32_t>(stallLimit.count()), &state);
  if (asked != KOBAL_RECEIVER_OK) return fail("the producer's state is unknown", asked);
  if (state == KOBAL_PRODUCER_GONE) {
    error_ = "the producer's process exited without ending the stream";
    return Outcome::failed;
  }
  KobalStatusReport report{};
  if (KobalReceiverStatus(receiver_, &report) == KOBAL_RECEIVER_OK &&
      std::strcmp(report.state, "hidden") == 0) {
    return Outcome::hidden;
  }
  return state == KOBAL_PRODUCER_STALLED ? Outcome::stalled : Outcome::frame;
}

Outcome FrameSource::next(std::uint8_t* image, bool upright, milliseconds stallLimit,
                          milliseconds reportEvery, const std::atomic<bool>& stop,
                          SourceFrame& frame) {
  // The kit's own copy writes the stream's rows as they lie: it serves whenever they
  // need neither padding taken out nor their order turned.
  const bool direct =
      geometry_.stride == std::uint64_t{geometry_.width} * 4 && !(upright && geometry_.flipY);
  auto lastLook = Clock::now();
  for (;;) {
    if (stop.load()) return Outcome::stopped;
    KobalReceiverResult result = KOBAL_RECEIVER_OK;
    if (direct) {
      KobalFrameInfo info{};
      result = KobalReceiverWaitFrame(receiver_, kSliceMs, image, imageBytes(), &info);
      frame = {info.sequence, info.timestampNs, info.framesSkipped};
    } else {
      if (staging_.size() != geometry_.frameBytes) staging_.resize(geometry_.frameBytes);
      result = copyRows(image, upright, frame);
    }
    if (result == KOBAL_RECEIVER_OK) return Outcome::frame;
    if (result == KOBAL_RECEIVER_ENDED) return Outcome::ended;
    if (result != KOBAL_RECEIVER_TIMEOUT) return fail("the frame stream cannot be read", result);
    if (Clock::now() - lastLook >= reportEvery) {
      lastLook = Clock::now();
      const Outcome looked = quiet(stallLimit);
      if (looked != Outcome::frame) return looked;
    }
  }
}

}  // namespace receiver::gstreamer
