// What has become of the producer of a stream: still publishing, alive but silent,
// failed, finished, or gone without finishing. Its process is the one the stream
// names, identified by its ID and its start time, so that another process that later
// gets the same ID is not taken for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/running_application.h"
#include "receiver/status.h"
#include "receiver/stream.h"

namespace receiver {

enum class ProducerState {
  running,  // alive, and not stalled
  stalled,  // alive, presenting (frames published, and its latest report neither
            // "hidden" nor "stopping"), but neither a frame nor a report came for longer
            // than the limit
  ended,    // the stream says no frame will follow
  gone,     // the process has exited (a zombie too) without ending the stream
  failed,   // alive, but its latest report is "failed": no frame will follow
};

class ProducerWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `stream` must outlive the watch. The producer is looked up now: one that has
  // already gone stays gone. Its reports are read through the stream's session folder.
  explicit ProducerWatch(const Stream& stream);

  // The state now. A frame or a report counts from the moment a call first sees it,
  // or from the watch's start for what was there then. Only a presenting producer can
  // stall: hidden, stopping or before its first frame it has nothing to say.
  ProducerState state(Clock::duration stallLimit);
  // Whether the producer's process has exited; cheaper than state().
  bool gone() const;
  // The latest report's "state" and "errorCode" ("" before the first), for messages.
  std::string reportedState() const;
  std::string reportedError() const;

 private:
  const Stream& stream_;
  std::optional<platform::RunningApplication> producer_;
  StatusWatch reports_;
  std::uint64_t lastSequence_;
  Clock::time_point lastChange_;
};

}  // namespace receiver
