// A session's frames as a video source reads them: the kit's receiver, opened once the
// renderer has described its stream, and each newer frame written into the caller's
// memory as tight, upright rows. Every wait is cut into short slices that look at a
// stop flag, so that a pipeline that stops is never kept waiting for a producer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kobal/receiver.h"

namespace receiver::gstreamer {

enum class Outcome {
  frame,    // a frame was written
  hidden,   // no frame came, and the presentation is hidden: time goes on without frames
  stalled,  // no frame came for longer than the stall limit, though the producer lives
  ended,    // the producer ended the stream and its last frame was handed out
  stopped,  // the stop flag was raised
  failed    // the stream cannot be read on: `error` says why
};

struct SourceFrame {
  std::uint64_t sequence = 0;
  std::uint64_t timestampNs = 0;  // wall clock; 0 when the frame's own is not known
  std::uint64_t framesSkipped = 0;
};

class FrameSource {
 public:
  FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;
  ~FrameSource();

  // Waits up to `wait` for the renderer's descriptor and opens the stream.
  Outcome open(const std::string& sessionDirectory, std::chrono::milliseconds wait,
               const std::atomic<bool>& stop);
  const KobalStreamGeometry& geometry() const { return geometry_; }
  // The bytes of one frame as written out: 4 * width per row, no padding.
  std::size_t imageBytes() const { return std::size_t{geometry_.width} * 4 * geometry_.height; }

  // The frame's rows are written top row first when `upright`, else as the stream holds
  // them. A quiet stream reports `hidden` or `stalled` once per `reportEvery`.
  Outcome next(std::uint8_t* image, bool upright, std::chrono::milliseconds stallLimit,
               std::chrono::milliseconds reportEvery, const std::atomic<bool>& stop,
               SourceFrame& frame);
  const std::string& error() const { return error_; }

 private:
  Outcome fail(const std::string& why, KobalReceiverResult result);
  KobalReceiverResult copyRows(std::uint8_t* image, bool upright, SourceFrame& frame);
  Outcome quiet(std::chrono::milliseconds stallLimit);

  KobalReceiver* receiver_ = nullptr;
  KobalStreamGeometry geometry_{};
  std::vector<std::uint8_t> staging_;  // a frame as the stream lays it out
  std::string error_;
};

}  // namespace receiver::gstreamer
