// A descriptor to wait on with poll, epoll or select (and so with any event loop):
// readable once a newer frame may be there, "status.json" has been replaced, or the
// producer's state may have changed. A thread of the source's own sleeps on the
// stream's sequence word (woken by the producer's publication, frame_stream.h) and
// looks at the stream's end, the producer's process and its silence at least every
// tenth of a second; the folder is watched with inotify through its descriptor, so a
// folder swapped for a link after the open is not followed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/running_application.h"
#include "platform/unique_fd.h"
#include "receiver/stream.h"

namespace receiver {

enum EventBits : std::uint32_t {
  kEventFrame = 1,   // a newer frame may be there
  kEventStatus = 2,  // "status.json" has been replaced
  kEventState = 4,   // ended, gone, or silent for longer than the limit
};

class EventSource {
 public:
  // `stream` must outlive the source. Throws std::system_error when the descriptors or
  // the thread cannot be made.
  EventSource(const Stream& stream, std::chrono::milliseconds stallLimit);
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource();

  // Readable while events are waiting to be taken.
  int descriptor() const noexcept { return epoll_.get(); }
  // The events since the last call (EventBits); the descriptor is unreadable after it
  // until the next event.
  std::uint32_t take();

 private:
  // From `last`, the sequence when the source was made.
  void run(std::uint64_t last);
  void post(std::uint32_t bits);

  const Stream& stream_;
  const std::chrono::milliseconds stallLimit_;
  std::optional<platform::RunningApplication> producer_;  // the thread's own
  platform::UniqueFd epoll_;
  platform::UniqueFd ready_;   // an eventfd, written by the thread
  platform::UniqueFd folder_;  // inotify on the session folder
  std::atomic<std::uint32_t> pending_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace receiver
