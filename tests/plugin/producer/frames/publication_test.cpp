// Publication: slots, sequence, timestamp and pixels. The spacing of the "active"
// reports is held on a clock of the test's own (producer/report_spacing_test.cpp).
#include "frame_fixture.h"
#include "kobal/frame_stream.h"
#include "platform/clock.h"

namespace test {
namespace {

TEST_P(EitherGpuFrameTest, FramesFollowTheSequenceProtocolThroughTheSlots) {
  startSession();
  const std::size_t expectedSlots[] = {1, 2, 0, 1};
  for (std::uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const std::uint64_t before = platform::wallClockNs();
    renderCurrent(static_cast<std::uint8_t>(n * 10));
    drain();
    EXPECT_EQ(frameSequence(), 2 * n);
    EXPECT_TRUE(slotHolds(expectedSlots[n - 1], static_cast<std::uint8_t>(n * 10)));
    const auto stamp = kobal::stream::headerAt(stream_->data())->timestampNs.load();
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

// Every EitherGpuFrameTest of this program, on each GPU.
INSTANTIATE_TEST_SUITE_P(Gpus, EitherGpuFrameTest, ::testing::Values(Gpu::standin, Gpu::vulkan),
                         gpuName);

}  // namespace
}  // namespace test
