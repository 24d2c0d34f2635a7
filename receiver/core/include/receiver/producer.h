// What has become of the producer of a stream: still publishing, alive but silent,
// finished, or gone without finishing. Its process is the one the stream names,
// identified by its ID and its start time, so that another process that later gets
// the same ID is not taken for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/running_application.h"
#include "receiver/stream.h"

namespace receiver {

enum class ProducerState {
  running,  // alive, and a frame came within the limit
  stalled,  // alive, but no frame for longer than the limit
  ended,    // the stream says no frame will follow
  gone,     // the process has exited (a zombie too) without ending the stream
};

class ProducerWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `stream` must outlive the watch. The producer is looked up now: one that has
  // already gone stays gone.
  explicit ProducerWatch(const Stream& stream);

  // The state now. A frame counts from the moment a call first sees its sequence,
  // or from the watch's start for the frame that was there then.
  ProducerState state(Clock::duration stallLimit);

 private:
  const Stream& stream_;
  std::optional<platform::RunningApplication> producer_;
  std::uint64_t lastSequence_;
  Clock::time_point lastChange_;
};

}  // namespace receiver
