// Publication: slots, sequence, timestamp, pixels and the "active" reports.
#include <chrono>
#include <thread>

#include "frame_fixture.h"
#include "platform/clock.h"
#include "kobal/frame_stream.h"

namespace kobal::test {
namespace {

TEST_P(EitherGpuFrameTest, FramesFollowTheSequenceProtocolThroughTheSlots) {
  startSession();
  // Frame n lands in slot n % 3, so the fourth frame returns to slot 1 and replaces the first.
  const std::size_t expectedSlots[] = {1, 2, 0, 1};
  for (std::uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const std::uint64_t before = platform::wallClockNs();
    // Each frame gets its own fill value (10, 20, 30, 40), so a slot's pixels tell which frame it
    // holds.
    renderCurrent(static_cast<std::uint8_t>(n * 10));
    drain();
    // The sequence grows by two per frame and is even once the frame is complete: 2, 4, 6, 8.
    EXPECT_EQ(frameSequence(), 2 * n);
    EXPECT_TRUE(slotHolds(expectedSlots[n - 1], static_cast<std::uint8_t>(n * 10)));
    const auto stamp = stream::headerAt(stream_->data())->timestampNs.load();
    // Both bounds come from the wall clock, read before the render and after the drain, so the
    // stamp must fall between them.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, platform::wallClockNs());
  }
  EXPECT_TRUE(slotHolds(2, 20)) << "a slot is not written again before its turn";
  EXPECT_TRUE(slotHolds(0, 30));
  auto report = reportNow();
  EXPECT_EQ(report->unsignedValue("completedFrames"), 4u);
  EXPECT_EQ(report->unsignedValue("droppedFrames"), 0u);
  EXPECT_EQ(report->unsignedValue("firstFrameSequenceForControl"), 0u)
      << "reset by the presentation change";
}

TEST_P(EitherGpuFrameTest, ActiveReportsComeAtOnceAfterAChangeAndOtherwiseSpaced) {
  startSession();
  renderCurrent(1);
  drain();
  {
    JsonFile status(dir_.file("status.json"));
    EXPECT_EQ(status.string("state"), "active");
    EXPECT_EQ(status.unsignedValue("firstFrameSequenceForControl"), 2u);
    EXPECT_EQ(status.unsignedValue("completedFrames"), 1u);
  }
  renderCurrent(2);
  drain();
  // Frame 2 is complete, but the file still holds the report made after frame 1.
  EXPECT_EQ(JsonFile(dir_.file("status.json")).unsignedValue("completedFrames"), 1u)
      << "no report within a quarter second of the last";

  // A new presentation: its first frame is reported at once.
  plugin_.setPresentation(++sequence_, ++generation_, 1);
  renderCurrent(3);
  drain();
  {
    JsonFile status(dir_.file("status.json"));
    EXPECT_EQ(status.string("state"), "active");
    // The third frame leaves the sequence at 2 * 3 = 6. The completed count runs on across
    // presentations, so it also takes in frame 2, which had no report of its own.
    EXPECT_EQ(status.unsignedValue("firstFrameSequenceForControl"), 6u);
    EXPECT_EQ(status.unsignedValue("completedFrames"), 3u);
    EXPECT_EQ(status.unsignedValue("appliedControlSequence"), sequence_);
  }

  // 300 ms outlasts the 250 ms spacing, counted from the report of frame 3.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  renderCurrent(4);
  drain();
  EXPECT_EQ(JsonFile(dir_.file("status.json")).unsignedValue("completedFrames"), 4u)
      << "reported once a quarter second has passed";
}

// Every EitherGpuFrameTest of this program, on each GPU.
INSTANTIATE_TEST_SUITE_P(Gpus, EitherGpuFrameTest, ::testing::Values(Gpu::standin, Gpu::vulkan),
                         gpuName);

}  // namespace
}  // namespace kobal::test
