// Follows a stream's frame sequence and copies out each newer intact frame, without
// any lock shared with the producer (the reader side of the protocol in
// contracts/kobal/frame_stream.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "receiver/stream.h"

namespace receiver {

struct Frame {
  std::uint64_t sequence = 0;  // even; the n-th frame of a session has 2n
  // The publication time (wall clock, ns since the epoch); only when ownTimestamp,
  // since a later publication may have replaced it before the frame was confirmed.
  std::uint64_t timestampNs = 0;
  bool ownTimestamp = false;
  // The same instant on the host clock (receiver/host_clock.h); only when ownTimestamp.
  std::uint64_t hostTimestampNs = 0;
  std::uint64_t readNs = 0;         // wall clock once the copy was confirmed intact
  std::vector<std::uint8_t> bytes;  // frameBytes: `height` rows of `stride` bytes
};

// The newest frame where it lies in the mapping, read without a copy: its bytes are
// the frame as long as FrameReader::stillIntact says so after they were read.
struct FrameView {
  std::uint64_t sequence = 0;
  const std::uint8_t* bytes = nullptr;  // frameBytes: `height` rows of `stride` bytes
  // As in Frame: the publication time, when the stamp was still the frame's own once
  // the view was taken.
  std::uint64_t timestampNs = 0;
  bool ownTimestamp = false;
  std::uint64_t hostTimestampNs = 0;
};

enum class ReadResult {
  frame,      // a newer intact frame
  none,       // nothing has been published yet
  unchanged,  // the newest frame is the one read last
  busy,       // a publication kept the sequence odd; try again later
  broken,     // the file shrank, or its sequence cannot be the producer's: no frame
              // read from it can be trusted any more, and none will be read
};

enum class WaitResult {
  frame,     // a newer intact frame
  timedOut,  // none came before the deadline
  ended,     // the stream has ended and its last frame has been read
  gone,      // the producer's process has exited without ending the stream, and every
             // frame it published has been read
  broken,    // as ReadResult::broken
};

class ProducerWatch;

// Whether a copy of the slot of the even sequence `s` is intact when the sequence
// read after it (behind an acquire fence) is `after`: the slot is next written by the
// publication that starts at s + 5. Written so that no sum can wrap.
constexpr bool slotUnchanged(std::uint64_t s, std::uint64_t after) {
  return after >= s && after - s <= 4;
}

class FrameReader {
 public:
  // `stream` must outlive the reader. Frames published before this moment, except
  // the newest, do not count as skipped.
  explicit FrameReader(const Stream& stream);

  // Copies the newest complete frame into `frame` if it is newer than the last one
  // read, retrying reads that a publication overtook. On any result but `frame`
  // the contents of `frame` are unspecified.
  ReadResult readNewest(Frame& frame);
  // The same, but the bytes go to `destination` (frameBytes of room) rather than to
  // frame.bytes, which is left alone.
  ReadResult readNewestInto(std::uint8_t* destination, Frame& frame);

  // Like readNewest, but points `view` at the newest frame's slot instead of copying
  // it; the frame counts as read.
  ReadResult viewNewest(FrameView& view);
  // Whether the bytes of `view` read so far are still that frame's: no publication
  // has begun to write its slot again and the file has not shrunk.
  bool stillIntact(const FrameView& view) const;
  // The slot of the frame read last (by copy or view) as a view, for a second look at
  // it under stillIntact; not a new read.
  FrameView viewOfLast() const;

  using Deadline = std::chrono::steady_clock::time_point;
  // readNewest, readNewestInto and viewNewest that wait until `deadline` for a newer
  // frame: the one wait for newer frames. Asleep while nothing changes (woken by the
  // producer's publication, see frame_stream.h), with a bounded sleep so that the
  // stream's end, a producer that never wakes and, with `producer`, a producer that
  // has gone are noticed within a fraction of a second.
  WaitResult waitNewest(Frame& frame, Deadline deadline, const ProducerWatch* producer = nullptr);
  WaitResult waitNewestInto(std::uint8_t* destination, Frame& frame, Deadline deadline,
                            const ProducerWatch* producer = nullptr);
  WaitResult waitView(FrameView& view, Deadline deadline, const ProducerWatch* producer = nullptr);

  std::uint64_t framesRead() const noexcept { return framesRead_; }
  // Frames published after the reader started that it never read.
  std::uint64_t framesSkipped() const noexcept { return framesSkipped_; }
  std::uint64_t tornReadsRetried() const noexcept { return tornReadsRetried_; }
  std::uint64_t lastSequence() const noexcept { return lastSequence_; }
  bool broken() const noexcept { return broken_; }

 private:
  // The newest even sequence newer than the last one read, or why there is none.
  ReadResult newest(std::uint64_t& sequence);
  template <typename Take>
  ReadResult retrying(Take&& take);
  template <typename Read>
  WaitResult waiting(Deadline deadline, const ProducerWatch* producer, Read&& read);
  ReadResult breaks();
  void accept(std::uint64_t sequence);

  const Stream& stream_;
  std::uint64_t countFrom_;  // the sequence after which every frame counts
  std::uint64_t lastSequence_ = 0;
  std::uint64_t framesRead_ = 0;
  std::uint64_t framesSkipped_ = 0;
  std::uint64_t tornReadsRetried_ = 0;
  bool broken_ = false;
};

}  // namespace receiver
