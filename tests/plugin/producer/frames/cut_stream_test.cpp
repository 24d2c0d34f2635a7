// Any process that may write the session directory can cut the frame stream file
// beneath the producer's mapping. The producer then writes into zeros instead of
// dying of SIGBUS: it stops publishing into that file, reports the session failed,
// drops the later frames and still ends cleanly.
#include <unistd.h>

#include "frame_fixture.h"

namespace test {
namespace {

TEST_F(FrameTest, AStreamFileCutBeneathTheProducerEndsItsPublication) {
  startSession();
  renderCurrent(1);
  drain();
  ASSERT_EQ(frameSequence(), 2u);
  // The test's own view of the file would fault too from now on.
  const std::string path = streamPath(dir_);
  stream_.reset();
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);

  renderCurrent(2);
  drain();
  {
    JsonFile status(dir_.file("status.json"));
    EXPECT_EQ(status.string("state"), "failed");
    EXPECT_EQ(status.string("errorCode"), "stream-unavailable");
    EXPECT_EQ(status.unsignedValue("completedFrames"), 1u);
    EXPECT_EQ(status.unsignedValue("droppedFrames"), 1u);
  }
  renderCurrent(3);
  drain();
  EXPECT_EQ(reportNow()->unsignedValue("droppedFrames"), 2u) << "nothing more is published";

  plugin_.stop();
  EXPECT_EQ(JsonFile(dir_.file("status.json")).string("state"), "stopping");
  EXPECT_TRUE(holdsNoStreamFile(dir_));
}

}  // namespace
}  // namespace test
