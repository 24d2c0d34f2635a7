// The reader's side of the sequence protocol against a stream written by hand in the
// same process (the two-process test runs it against the real producer).
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "receiver/follow.h"
#include "receiver/frame_reader.h"
#include "stream_files.h"

namespace test {
namespace {

using receiver::ReadResult;

class FrameReaderTest : public ::testing::Test {
 protected:
  // Whether every pixel byte of `frame` is `fill` and every padding byte zero.
  bool holds(const receiver::Frame& frame, std::uint8_t fill) const {
    const auto g = kobal::stream::geometry(files_.shape().width, files_.shape().height);
    if (frame.bytes.size() != g.frameBytes) return false;
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
      const bool pixel = i % g.stride < files_.shape().width * 4;
      if (frame.bytes[i] != (pixel ? fill : 0)) return false;
    }
    return true;
  }

  TempDir dir_;
  StreamFiles files_{dir_, StreamShape{}};
  receiver::Stream stream_ = receiver::Stream::open(dir_.path());
  receiver::Frame frame_;
};

TEST_F(FrameReaderTest, FollowsTheSequence) {
  receiver::FrameReader reader(stream_);
  EXPECT_EQ(reader.readNewest(frame_), ReadResult::none);

  files_.publish(0x11);
  ASSERT_EQ(reader.readNewest(frame_), ReadResult::frame);
  EXPECT_EQ(frame_.sequence, 2u);
  EXPECT_TRUE(holds(frame_, 0x11));
  EXPECT_TRUE(frame_.ownTimestamp);
  EXPECT_EQ(frame_.timestampNs, files_.header().timestampNs.load());
  EXPECT_GT(frame_.readNs, 0u);
  EXPECT_EQ(reader.readNewest(frame_), ReadResult::unchanged);

  // A publication in progress: the counter is odd until it ends.
  files_.header().frameSequence.store(3);
  EXPECT_EQ(reader.readNewest(frame_), ReadResult::busy);
  files_.header().frameSequence.store(2);

  files_.publish(0x22);
  files_.publish(0x33);  // slot 0
  ASSERT_EQ(reader.readNewest(frame_), ReadResult::frame);
  EXPECT_EQ(frame_.sequence, 6u);
  EXPECT_TRUE(holds(frame_, 0x33));
  EXPECT_EQ(reader.framesRead(), 2u);
  EXPECT_EQ(reader.framesSkipped(), 1u);
  EXPECT_EQ(reader.lastSequence(), 6u);
  EXPECT_EQ(reader.tornReadsRetried(), 0u);
}

TEST_F(FrameReaderTest, FramesBeforeTheReaderStartedAreNotSkipped) {
  for (std::uint8_t fill = 1; fill <= 5; ++fill) files_.publish(fill);
  receiver::FrameReader reader(stream_);
  ASSERT_EQ(reader.readNewest(frame_), ReadResult::frame);
  EXPECT_EQ(frame_.sequence, 10u);
  EXPECT_TRUE(holds(frame_, 5));
  EXPECT_EQ(reader.framesSkipped(), 0u);

  files_.publish(6);
  files_.publish(7);
  ASSERT_EQ(reader.readNewest(frame_), ReadResult::frame);
  EXPECT_EQ(reader.framesSkipped(), 1u);
}

TEST_F(FrameReaderTest, FollowEndsWithTheStreamsLastFrame) {
  files_.publish(1);
  files_.publish(2);
  files_.header().ended.store(1);
  receiver::StatusWatch status(dir_.path());

  const auto start = std::chrono::steady_clock::now();
  const receiver::FollowResult result = receiver::follow(stream_, status, 60);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.lastFrame.sequence, 4u);
  EXPECT_TRUE(holds(result.lastFrame, 2));
  EXPECT_EQ(result.figures.framesRead, 1u);
  EXPECT_EQ(result.figures.framesSkipped, 0u);
  // The frame there at the start was read, so it counts as published: never fewer
  // published than read.
  EXPECT_EQ(result.figures.framesPublished, 1u);
  EXPECT_EQ(result.figures.latency.samples, 1u);
  EXPECT_FALSE(status.latest().has_value());
}

// The protocol's arithmetic near the top of the counter's range: a value that would
// have to wrap is no producer's, and nothing overflows on the way.
TEST_F(FrameReaderTest, ASequenceThatCannotBeTheProducersBreaksTheStream) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  files_.header().frameSequence.store(kTop - 7);
  files_.publish(0x44);  // kTop - 5: its slot is next written at kTop, still a value
  receiver::FrameReader reader(stream_);
  ASSERT_EQ(reader.readNewest(frame_), ReadResult::frame);
  EXPECT_EQ(frame_.sequence, kTop - 5);
  EXPECT_TRUE(holds(frame_, 0x44));
  EXPECT_TRUE(frame_.ownTimestamp);
  EXPECT_EQ(reader.tornReadsRetried(), 0u);

  files_.publish(0x55);  // kTop - 3
  EXPECT_EQ(reader.readNewest(frame_), ReadResult::broken);
  EXPECT_EQ(reader.tornReadsRetried(), 0u);
  EXPECT_TRUE(reader.broken());
  // Broken for good, whatever the header holds afterwards.
  files_.header().frameSequence.store(2);
  EXPECT_EQ(reader.readNewest(frame_), ReadResult::broken);
}

TEST_F(FrameReaderTest, ASequenceThatGoesBackBreaksTheStream) {
  receiver::FrameReader reader(stream_);
  files_.publish(1);
  files_.publish(2);
  ASSERT_EQ(reader.readNewest(frame_), ReadResult::frame);
  files_.header().frameSequence.store(2);
  EXPECT_EQ(reader.readNewest(frame_), ReadResult::broken);

  receiver::FrameReader other(stream_);
  receiver::FrameView view;
  ASSERT_EQ(other.viewNewest(view), ReadResult::frame);
  files_.header().frameSequence.store(0);
  EXPECT_FALSE(other.stillIntact(view));
  EXPECT_EQ(other.viewNewest(view), ReadResult::broken);
}

TEST_F(FrameReaderTest, AViewStaysValidUntilItsSlotIsWrittenAgain) {
  receiver::FrameReader reader(stream_);
  files_.publish(7);
  receiver::FrameView view;
  ASSERT_EQ(reader.viewNewest(view), ReadResult::frame);
  EXPECT_EQ(view.sequence, 2u);
  EXPECT_EQ(view.bytes, stream_.slot(1));
  EXPECT_EQ(reader.viewNewest(view), ReadResult::unchanged);
  files_.publish(8);
  files_.publish(9);
  EXPECT_TRUE(reader.stillIntact(view));   // 6: slots 2 and 0 were written
  files_.header().frameSequence.store(7);  // the publication into slot 1 begins
  EXPECT_FALSE(reader.stillIntact(view));
}

TEST(SlotUnchanged, HoldsUpToFourStepsOnAndNeverWraps) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t s, after;
    bool unchanged;
  };
  const Case cases[] = {{2, 2, true},
                        {2, 6, true},
                        {2, 7, false},
                        {6, 4, false},
                        {kTop - 5, kTop - 1, true},
                        {kTop - 5, kTop, false},
                        {kTop - 1, kTop, true},
                        {kTop - 1, 2, false},
                        {kTop - 5, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(receiver::slotUnchanged(c.s, c.after), c.unchanged) << c.s << " then " << c.after;
  }
}

TEST(LatencySummary, TakesOrderStatistics) {
  std::vector<std::int64_t> samples;
  for (std::int64_t i = 100; i >= 1; --i) samples.push_back(i * 1000);
  const receiver::Latency latency = receiver::summarize(samples);
  EXPECT_EQ(latency.samples, 100u);
  EXPECT_EQ(latency.minNs, 1000);
  EXPECT_EQ(latency.maxNs, 100000);
  EXPECT_EQ(latency.meanNs, 50500);
  EXPECT_EQ(latency.p50Ns, 50000);
  EXPECT_EQ(latency.p99Ns, 99000);
  std::vector<std::int64_t> none;
  EXPECT_EQ(receiver::summarize(none).samples, 0u);
}

}  // namespace
}  // namespace test
