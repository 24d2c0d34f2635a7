// The host's reading of the frame stream during a run: every newer intact frame,
// its publication-to-read latency, a second copy of each frame that checks it was
// really intact, and scaled-down frames spread evenly over the run for the contact
// sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "contact_sheet.h"
#include "receiver/frame_reader.h"
#include "receiver/producer.h"
#include "receiver/stream.h"

namespace host {

class FrameWatch {
 public:
  // `stream` must outlive the watch.
  explicit FrameWatch(const receiver::Stream& stream);

  // Reads the newest frame if it is newer than the last one, waiting for one until
  // `deadline` (the core's wait); what the wait answered.
  receiver::WaitResult readNewer(receiver::FrameReader::Deadline deadline,
                                 const receiver::ProducerWatch* producer = nullptr);

  // The newest value of the stream's publication counter, as a count of frames.
  std::uint64_t framesPublished() const noexcept;

  const receiver::FrameReader& reader() const noexcept { return reader_; }
  const receiver::Frame& lastFrame() const noexcept { return last_; }
  // The sequence of every frame read, in order.
  const std::vector<std::uint64_t>& sequencesRead() const noexcept { return sequences_; }
  std::vector<std::int64_t>& latenciesNs() noexcept { return latencies_; }
  // Frames read whose second copy, taken where the frame lies and confirmed by the
  // reader as still that frame, differed from the first: frames accepted although torn.
  std::uint64_t tornFramesAccepted() const noexcept { return tornAccepted_; }
  // Frames for which the second copy could be checked.
  std::uint64_t framesChecked() const noexcept { return checked_; }

  // `count` frames spread evenly over the frames read (fewer when fewer were read).
  std::vector<Thumbnail> thumbnails(std::size_t count) const;

 private:
  void check(const receiver::Frame& frame);
  void keepThumbnail(const receiver::Frame& frame);

  const receiver::Stream& stream_;
  receiver::FrameReader reader_;
  receiver::Frame last_;
  receiver::Frame scratch_;
  std::vector<std::uint8_t> secondCopy_;
  std::vector<std::uint64_t> sequences_;
  std::vector<std::int64_t> latencies_;
  std::uint64_t tornAccepted_ = 0;
  std::uint64_t checked_ = 0;
  // Every `keepEvery_`-th frame read is kept; when too many are kept, every other one
  // goes and the spacing doubles, so that those kept stay evenly spread.
  std::vector<Thumbnail> kept_;
  std::uint64_t keepEvery_ = 1;
};

}  // namespace host
