// Waiting for the producer: the reader's one wait for newer frames and the descriptor
// an event loop polls, with the producer publishing on another thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "receiver/event_source.h"
#include "receiver/frame_reader.h"
#include "receiver/producer.h"
#include "receiver/stream.h"
#include "stream_files.h"
#include "support/eventually.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only a guard against a hang: each event comes well within it.
constexpr auto kGiveUpAfter = 30s;

bool readable(int fd, std::chrono::milliseconds within) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(within.count())) == 1 && (entry.revents & POLLIN) != 0;
}

// This process plays the producer, so that it is alive.
StreamShape ourStream() {
  StreamShape shape;
  shape.producerPID = ::getpid();
  return shape;
}

class WaitTest : public ::testing::Test {
 protected:
  TempDir dir_;
  StreamFiles files_{dir_, ourStream()};
  receiver::Stream stream_ = receiver::Stream::open(dir_.path());
};

TEST_F(WaitTest, WakesForAPublicationAndSaysWhenTheStreamEnds) {
  receiver::FrameReader reader(stream_);
  receiver::Frame frame;
  EXPECT_EQ(reader.waitNewest(frame, Clock::now() + 20ms), receiver::WaitResult::timedOut);

  std::jthread producer([&] {
    std::this_thread::sleep_for(20ms);
    files_.publish(7);
  });
  EXPECT_EQ(reader.waitNewest(frame, Clock::now() + kGiveUpAfter), receiver::WaitResult::frame);
  producer.join();
  EXPECT_EQ(frame.sequence, 2u);
  EXPECT_EQ(frame.bytes[0], 7);

  files_.publish(8);
  files_.header().ended.store(1, std::memory_order_release);
  // The last frame first, then the end.
  EXPECT_EQ(reader.waitNewest(frame, Clock::now() + kGiveUpAfter), receiver::WaitResult::frame);
  EXPECT_EQ(frame.sequence, 4u);
  EXPECT_EQ(reader.waitNewest(frame, Clock::now() + kGiveUpAfter), receiver::WaitResult::ended);
}

TEST_F(WaitTest, TheDescriptorBecomesReadableForFramesReportsAndTheEnd) {
  receiver::EventSource events(stream_, 60s);
  EXPECT_FALSE(readable(events.descriptor(), 0ms));

  std::jthread producer([&] { files_.publish(1); });
  ASSERT_TRUE(readable(events.descriptor(), kGiveUpAfter));
  producer.join();
  EXPECT_EQ(events.take() & receiver::kEventFrame, receiver::kEventFrame);
  EXPECT_FALSE(readable(events.descriptor(), 0ms));
  receiver::FrameReader reader(stream_);
  receiver::Frame frame;
  EXPECT_EQ(reader.waitNewest(frame, Clock::now()), receiver::WaitResult::frame);

  // A report replaced as the producer replaces it: written beside, then renamed.
  writeFile(dir_.file("status.json.tmp"), "{}");
  ASSERT_EQ(std::rename(dir_.file("status.json.tmp").c_str(), dir_.file("status.json").c_str()), 0);
  ASSERT_TRUE(readable(events.descriptor(), kGiveUpAfter));
  EXPECT_EQ(events.take(), receiver::kEventStatus);

  files_.header().ended.store(1, std::memory_order_release);
  ASSERT_TRUE(readable(events.descriptor(), kGiveUpAfter));
  EXPECT_EQ(events.take() & receiver::kEventState, receiver::kEventState);
}

TEST_F(WaitTest, TheDescriptorTellsOfASilenceLongerThanTheLimit) {
  receiver::EventSource events(stream_, 50ms);
  ASSERT_TRUE(readable(events.descriptor(), kGiveUpAfter));
  EXPECT_EQ(events.take() & receiver::kEventState, receiver::kEventState);
  // Once for each silence, not again and again.
  EXPECT_FALSE(readable(events.descriptor(), 300ms));
}

// A report as the producer writes it: beside, then renamed into place.
void report(const TempDir& dir, const std::string& state) {
  writeFile(dir.file("status.json.tmp"),
            R"({"schema":"norvi.brisane.avatar-status.v1","sessionID":"S","buildID":"B",)"
            R"("producerPID":1,"state":")" +
                state +
                R"(","errorCode":"","appliedControlSequence":1,"presentationGeneration":1,)"
                R"("streamFile":"f","firstFrameSequenceForControl":2,"completedFrames":1,)"
                R"("droppedFrames":0,"consecutiveGPUFailures":0})");
  ASSERT_EQ(std::rename(dir.file("status.json.tmp").c_str(), dir.file("status.json").c_str()), 0);
}

// Silence counts only while the producer presents: after its first frame and while it
// does not say it is hidden; a new report is no silence; "failed" says no frame will
// follow.
TEST_F(WaitTest, TheProducerStallsOnlyWhilePresentingAndFailsWhenItSaysSo) {
  constexpr auto kLimit = 50ms;
  report(dir_, "starting");
  receiver::ProducerWatch watch(stream_);
  std::this_thread::sleep_for(2 * kLimit);
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::running) << "no frame yet";
  // Frames, and a report that still says "starting": stopped before it wrote "active".
  files_.publish(1);
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::running);
  EXPECT_TRUE(eventually([&] { return watch.state(kLimit) == receiver::ProducerState::stalled; },
                         kGiveUpAfter));

  report(dir_, "hidden");
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::running);
  std::this_thread::sleep_for(2 * kLimit);
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::running) << "hidden has nothing to say";

  report(dir_, "active");
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::running) << "a report is news";
  EXPECT_TRUE(eventually([&] { return watch.state(kLimit) == receiver::ProducerState::stalled; },
                         kGiveUpAfter));
  files_.publish(1);
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::running);

  report(dir_, "failed");
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::failed);
  EXPECT_EQ(watch.reportedState(), "failed");
  files_.header().ended.store(1, std::memory_order_release);
  EXPECT_EQ(watch.state(kLimit), receiver::ProducerState::ended);
}

}  // namespace
}  // namespace test
