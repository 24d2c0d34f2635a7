// Frames in flight across stop and unload: the session outlives them, the idle answer
// and the unload log line count them.
#include <unistd.h>

#include "frame_fixture.h"
#include "gpu_standin/engine_interfaces.h"
#include "kobal/frame_stream.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

TEST_P(EitherGpuFrameTest, StopWithAFrameInFlightKeepsTheFileUntilItCompletes) {
  startSession();
  const std::string path = streamPath(dir_);
  auto held = renderCurrent(1, Completion::held);
  plugin_.stop();
  EXPECT_EQ(kobal::stream::headerAt(stream_->data())->ended.load(), 1u);
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(plugin_.isIdle());
  held->releaseCompletion();
  drain();
  EXPECT_TRUE(plugin_.isIdle());
  EXPECT_TRUE(holdsNoStreamFile(dir_));
  EXPECT_EQ(frameSequence(), 0u) << "no publication after the end";
}

// The stand-in's GPU keeps its own threads: unloading does not wait for them.
TEST_F(FrameTest, UnloadBeforeTheDrainLogsWhatIsStillInFlight) {
  startSession();
  void* queued = plugin_.createSubmission(sequence_, generation_);
  auto first = renderCurrent(1, Completion::held);
  auto second = renderCurrent(2, Completion::held);
  {
    StderrCapture log;
    plugin_.unload();
    EXPECT_EQ(log.text(), "KobalFrames: unload before frame drain (1 queued, 2 GPU callbacks)\n");
  }
  // The outstanding work still finishes against its session, and nothing more is
  // encoded without the engine interface.
  first->releaseCompletion();
  second->releaseCompletion();
  render(queued, 3);
  drain();
  EXPECT_TRUE(plugin_.isIdle());
  EXPECT_EQ(frameSequence(), 0u);
  plugin_.load(gpu_standin::engine::registry());
}

}  // namespace
}  // namespace test
