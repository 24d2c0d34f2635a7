// Following a stream for a while: every newer frame read, and the figures of the run.
#pragma once

#include <cstdint>
#include <vector>

#include "receiver/frame_reader.h"
#include "receiver/png.h"
#include "receiver/producer.h"
#include "receiver/status.h"
#include "receiver/stream.h"

namespace receiver {

// Publication-to-read latency, from the frames that carried their own timestamp.
struct Latency {
  std::uint64_t samples = 0;
  std::int64_t minNs = 0;
  std::int64_t meanNs = 0;
  std::int64_t p50Ns = 0;
  std::int64_t p99Ns = 0;
  std::int64_t maxNs = 0;
};

struct Figures {
  double seconds = 0;
  std::uint64_t framesRead = 0;
  std::uint64_t framesSkipped = 0;
  std::uint64_t tornReadsRetried = 0;
  std::uint64_t framesPublished = 0;  // while following
  double framesPerSecond = 0;         // read
  double publishedPerSecond = 0;
  Latency latency;
};

struct FollowResult {
  Figures figures;
  Frame lastFrame;  // sequence 0 when no frame was read
  bool ended = false;
  bool broken = false;  // the stream broke (see ReadResult::broken); following stopped
  bool gone = false;    // the producer died without ending the stream; following stopped
};

// Reads every newer frame for `seconds`, or until the producer ends the stream and
// its last frame has been read, or until the stream breaks, or (with `producer`)
// until the producer has died and its last frame has been read; polls `status` every
// 100 ms.
FollowResult follow(const Stream& stream, StatusWatch& status, double seconds,
                    const ProducerWatch* producer = nullptr);

// The image of a frame read from `stream`.
FrameImage imageOf(const Stream& stream, const Frame& frame);

// Sorts `latenciesNs`.
Latency summarize(std::vector<std::int64_t>& latenciesNs);

}  // namespace receiver
