// Frames that must not be published: stale presentations, a replaced session, no
// engine interface, no command buffer or encoder, all staging buffers busy, and
// completions out of order.
#include <unistd.h>

#include "frame_fixture.h"
#include "gpu_standin/engine_interfaces.h"

namespace test {
namespace {

TEST_F(FrameTest, PresentationChangeBeforeTheRenderEventDropsTheFrame) {
  startSession(5, 2);
  // This Submission carries (5, 2). The change to sequence 6 below comes before its render event,
  // so the event finds a presentation that no longer matches and must drop the frame before
  // encoding anything.
  void* submission = plugin_.createSubmission(5, 2);
  ASSERT_NE(submission, nullptr);
  EXPECT_FALSE(plugin_.isIdle());
  plugin_.setPresentation(6, 2, 1);
  const auto endCalls = gpu_standin::engine::endEncoderCalls();
  render(submission, 1);
  drain();
  EXPECT_TRUE(plugin_.isIdle());
  EXPECT_EQ(gpu_standin::engine::endEncoderCalls(), endCalls) << "nothing was encoded";
  EXPECT_EQ(frameSequence(), 0u);
  // setPresentation was called directly with 6, so the fixture's own copy has to catch up.
  // reportNow increments it first and sends 7; left at 5 it would send 6 again, which is not newer
  // than the applied presentation.
  sequence_ = 6;
  EXPECT_EQ(reportNow()->unsignedValue("droppedFrames"), 1u);
}

TEST_F(FrameTest, PresentationChangeBeforeCompletionDropsTheFrameAndFreesItsBuffer) {
  startSession();
  auto held = renderCurrent(1, Completion::held);
  EXPECT_FALSE(plugin_.isIdle()) << "a completion is outstanding";
  // The increment goes through sequence_ so that the frames rendered further down are submitted
  // for the presentation now applied.
  plugin_.setPresentation(++sequence_, generation_, 1);
  held->releaseCompletion();
  drain();
  EXPECT_TRUE(plugin_.isIdle());
  EXPECT_EQ(frameSequence(), 0u);
  // All three staging buffers are free again.
  std::vector<std::unique_ptr<EngineFrame>> inFlight;
  // Three held frames need all three buffers at once. Had the dropped frame kept its buffer, one
  // of these would be dropped too and the sequence would end at 4, not at 3 x 2 = 6.
  for (std::uint8_t fill = 2; fill <= 4; ++fill) {
    inFlight.push_back(renderCurrent(fill, Completion::held));
  }
  for (auto& frame : inFlight) frame->releaseCompletion();
  drain();
  EXPECT_EQ(frameSequence(), 6u);
  EXPECT_EQ(reportNow()->unsignedValue("droppedFrames"), 1u);
}

// Completions out of order are the stand-in's: a Vulkan timeline finishes frames in
// order.
TEST_F(FrameTest, FourthFrameInFlightIsDroppedAndAFreedBufferIsReused) {
  startSession();
  // Goes to standin_ directly, not through render(), because the test needs waitUntilCompleted,
  // which EngineFrame does not offer.
  auto renderHeld = [this](std::uint8_t fill) {
    return standin_.renderCommandBuffer(plugin_, texture_, filled(fill),
                                        plugin_.createSubmission(sequence_, generation_),
                                        Completion::held);
  };
  auto first = renderHeld(1);
  auto second = renderHeld(2);
  auto third = renderHeld(3);
  renderCurrent(4);  // every staging buffer is busy: dropped without waiting
  second.releaseCompletion();
  // Frame 2 is the first to be published, so it lands in slot 1: slots follow the order of
  // publication, not the order of submission.
  second.waitUntilCompleted();
  EXPECT_TRUE(slotHolds(1, 2));

  // The freed buffer takes the next frame; the busy ones keep their frames.
  auto fifth = renderHeld(5);
  third.releaseCompletion();
  third.waitUntilCompleted();
  EXPECT_TRUE(slotHolds(2, 3)) << "frame 3's staging buffer was not overwritten";
  // Frame 3 is already published, so frame 1 is too old whether it completes before or after frame
  // 5. Frames 2, 3 and 5 fill slots 1, 2 and 0, which gives 3 x 2 = 6.
  fifth.releaseCompletion();
  first.releaseCompletion();
  drain();
  EXPECT_TRUE(slotHolds(0, 5));
  EXPECT_EQ(frameSequence(), 6u);
  auto report = reportNow();
  EXPECT_EQ(report->unsignedValue("completedFrames"), 3u);
  EXPECT_EQ(report->unsignedValue("droppedFrames"), 2u) << "frame 4, and frame 1 as older";
}

TEST_F(FrameTest, OlderFrameCompletingLateIsDropped) {
  startSession();
  renderCurrent(1);
  drain();
  // Takes its serial now but stays unfinished, so that frame 3 overtakes it. Frames 1 and 3 are
  // then the only publications, in slots 1 and 2, and the sequence stands at 4.
  auto second = renderCurrent(2, Completion::held);
  renderCurrent(3);
  drain();
  EXPECT_EQ(frameSequence(), 4u);
  EXPECT_TRUE(slotHolds(2, 3));
  second->releaseCompletion();
  drain();
  EXPECT_EQ(frameSequence(), 4u) << "serial 2 is older than published serial 3";
  EXPECT_EQ(reportNow()->unsignedValue("droppedFrames"), 1u);
}

TEST_F(FrameTest, RenderEventWithoutCommandBufferOrEncoderDropsWithoutMarkingABuffer) {
  startSession();
  // No command buffer being recorded.
  plugin_.getRenderEvent()(0, plugin_.createSubmission(sequence_, generation_));
  // No blit encoder.
  auto commandBuffer = device_.newCommandBuffer();
  commandBuffer.refuseBlitEncoder();
  // Between beginRecording and endRecording the plug-in does find a command buffer, so this event
  // gets further than the one above and fails only at the encoder.
  gpu_standin::engine::beginRecording(commandBuffer);
  plugin_.getRenderEvent()(0, plugin_.createSubmission(sequence_, generation_));
  gpu_standin::engine::endRecording();
  commandBuffer.commit();
  EXPECT_TRUE(plugin_.isIdle());
  // Null data and any event ID change nothing.
  plugin_.getRenderEvent()(0, nullptr);
  plugin_.getRenderEvent()(-7, nullptr);

  std::vector<std::unique_ptr<EngineFrame>> inFlight;
  // Holding three frames together shows a leaked buffer: if either dropped event had left one
  // marked busy, the third frame here would find none and the sequence would stop at 4.
  for (std::uint8_t fill = 1; fill <= 3; ++fill) {
    inFlight.push_back(renderCurrent(fill, Completion::held));
  }
  for (auto& held : inFlight) held->releaseCompletion();
  drain();
  EXPECT_EQ(frameSequence(), 6u) << "all three buffers were still free";
  // One drop for each of the two events that carried a Submission; the two with null data are not
  // counted.
  EXPECT_EQ(reportNow()->unsignedValue("droppedFrames"), 2u);
}

TEST_F(FrameTest, EngineWithoutGraphicsInterfaceGetsNoFrames) {
  // The offer changes between unload and load, so that the plug-in is loaded against a registry
  // that already lacks the graphics interface.
  plugin_.unload();
  gpu_standin::engine::offerGraphics(false);
  plugin_.load(gpu_standin::engine::registry());
  startSession();
  renderCurrent(1);
  drain();
  EXPECT_EQ(frameSequence(), 0u);
  EXPECT_EQ(reportNow()->unsignedValue("droppedFrames"), 1u);
  gpu_standin::engine::offerGraphics(true);
}

TEST_P(EitherGpuFrameTest, FrameOfAReplacedSessionCountsOnlyThere) {
  startSession();
  const std::string oldPath = streamPath(dir_);
  void* stale = plugin_.createSubmission(sequence_, generation_);
  ASSERT_NE(stale, nullptr);

  TempDir next;
  ASSERT_TRUE(configure(next, texture_, "next", "b"));
  EXPECT_EQ(::access(oldPath.c_str(), F_OK), 0) << "the Submission holds the old session";
  render(stale, 1);
  drain();
  EXPECT_NE(::access(oldPath.c_str(), F_OK), 0) << "gone with the last reference";
  // stream_ still maps the old session's file. The mapping stays readable after the name is gone,
  // so this checks that the stale frame was not published there.
  EXPECT_EQ(frameSequence(), 0u);
  // Called directly because reportNow reads the status file in dir_, which belongs to the replaced
  // session.
  plugin_.setPresentation(1, 1, 0);
  JsonFile status(next.file("status.json"));
  EXPECT_EQ(status.unsignedValue("droppedFrames"), 0u);
  EXPECT_EQ(status.unsignedValue("completedFrames"), 0u);
}

}  // namespace
}  // namespace test
