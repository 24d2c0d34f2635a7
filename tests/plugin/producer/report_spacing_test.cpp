// The producer's rule for "active" status reports, on a clock of the test's own: the
// first frame of a presentation is reported at once, a later one only once a quarter
// second has passed since the last report. The plug-in's code is linked into this
// program, so that the test sets the producer's clock instead of sleeping.
#include <gtest/gtest.h>

#include <atomic>

#include "frame_fixture.h"
#include "producer/clock.h"
#include "support/linked_plugin.h"

namespace test {
namespace {

std::atomic<double> now{0};

// Read on the GPU's thread too.
double testClock() noexcept { return now.load(); }

class ReportSpacing : public FrameTest, public ::testing::WithParamInterface<Gpu> {
 protected:
  ReportSpacing() : FrameTest(linkedPlugin()) {}
  FrameGpu* chooseGpu() override { return GetParam() == Gpu::standin ? &standin_ : openVulkan(); }
  void SetUp() override {
    now = 100;
    producer::setMonotonicClock(&testClock);
    FrameTest::SetUp();
  }
  void TearDown() override {
    FrameTest::TearDown();
    producer::setMonotonicClock(nullptr);
  }

  // One frame of the applied presentation at `seconds`, run to its end.
  void frameAt(double seconds, std::uint8_t fill) {
    now = seconds;
    renderCurrent(fill);
    drain();
  }
  std::uint64_t reportedFrames() const {
    return JsonFile(dir_.file("status.json")).unsignedValue("completedFrames");
  }
};

// Times are multiples of 1/8 s, exact in binary, so that the quarter is met exactly.
TEST_P(ReportSpacing, AtOnceAfterAChangeAndOtherwiseAQuarterSecondApart) {
  startSession();
  frameAt(100, 1);
  {
    JsonFile status(dir_.file("status.json"));
    EXPECT_EQ(status.string("state"), "active");
    EXPECT_EQ(status.unsignedValue("firstFrameSequenceForControl"), 2u);
    EXPECT_EQ(status.unsignedValue("completedFrames"), 1u);
  }
  frameAt(100.125, 2);
  EXPECT_EQ(reportedFrames(), 1u) << "no report within a quarter second of the last";
  frameAt(100.25, 3);
  EXPECT_EQ(reportedFrames(), 3u) << "reported when a quarter second has passed";

  // A new presentation: its first frame is reported at once, however soon.
  now = 100.375;
  plugin_.setPresentation(++sequence_, ++generation_, 1);
  frameAt(100.375, 4);
  {
    JsonFile status(dir_.file("status.json"));
    EXPECT_EQ(status.string("state"), "active");
    EXPECT_EQ(status.unsignedValue("firstFrameSequenceForControl"), 8u);
    EXPECT_EQ(status.unsignedValue("completedFrames"), 4u);
    EXPECT_EQ(status.unsignedValue("appliedControlSequence"), sequence_);
  }
  frameAt(100.5, 5);
  EXPECT_EQ(reportedFrames(), 4u) << "the spacing counts from the last report";
  frameAt(100.625, 6);
  EXPECT_EQ(reportedFrames(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Gpus, ReportSpacing, ::testing::Values(Gpu::standin, Gpu::vulkan),
                         gpuName);

}  // namespace
}  // namespace test
