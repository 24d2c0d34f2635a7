// The unload that gives up waiting for a frame on Vulkan. A program of its own: the
// disposed handler never runs, so the plug-in is never idle again in this process.
#include <unistd.h>

#include "frame_fixture.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

TEST_F(VulkanFrameTest, UnloadDisposesAFrameThatDoesNotCompleteInTime) {
  startSession();
  const std::string path = streamPath(dir_);
  // Holds the session, and so its staging buffers, past the unload: the held frame
  // still copies into one of them once the engine submits it.
  void* queued = plugin_.createSubmission(sequence_, generation_);
  auto held = renderCurrent(1, Completion::held);
  {
    StderrCapture log;
    plugin_.unload();
    EXPECT_EQ(log.text(), "KobalFrames: unload before frame drain (1 queued, 1 GPU callbacks)\n");
  }
  held->releaseCompletion();
  vulkan_->device().waitIdle();
  EXPECT_FALSE(plugin_.isIdle()) << "the handler was disposed without running";
  EXPECT_EQ(frameSequence(), 0u);
  render(queued, 2);
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the disposed handler held no reference";
  plugin_.load(gpu_->registry());
}

}  // namespace
}  // namespace test
