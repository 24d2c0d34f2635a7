// kobalframessrc over stream files written by hand: each buffer is the frame the stream
// held, with its sequence and its own spacing in time; skips are discontinuities; a
// hidden presentation keeps time with gaps; the producer's end is the end of stream; and
// whatever the stream's owner does to it ends in an element error with the kit's reason.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gst/video/video.h>

#include "kobal/receiver.h"
#include "source_harness.h"
#include "stream_files.h"
#include "support/json_object.h"

namespace test {
namespace {

using namespace std::chrono_literals;
// Only guards against a hang: every event comes well within it.
constexpr auto kGiveUpAfter = 20s;

std::uint64_t wallNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::uint64_t(now.tv_sec) * 1'000'000'000 + std::uint64_t(now.tv_nsec);
}

std::vector<std::uint8_t> bytesOf(GstBuffer* buffer) {
  std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  return bytes;
}

std::string statusText(const std::string& state) {
  return JsonObject{
      {"schema", "\"norvi.brisane.avatar-status.v1\""},
      {"sessionID", "\"s\""},
      {"buildID", "\"b\""},
      {"producerPID", std::to_string(::getpid())},
      {"state", "\"" + state + "\""},
      {"errorCode", "\"\""},
      {"appliedControlSequence", "1"},
      {"presentationGeneration", "1"},
      {"streamFile", "\"f.bin\""},
      {"firstFrameSequenceForControl", "2"},
      {"completedFrames", "1"},
      {"droppedFrames", "0"},
      {"consecutiveGPUFailures", "0"},
  }
      .text();
}

class HandWrittenStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startGStreamer(); }
  static StreamShape shapeOf(std::uint32_t width, std::uint32_t height, bool flipY = false) {
    StreamShape shape;
    shape.width = width;
    shape.height = height;
    shape.flipY = flipY;
    shape.producerPID = ::getpid();
    return shape;
  }
  std::string sessionDir() const { return "session-dir=\"" + dir_.path() + "\""; }

  TempDir dir_;
};

struct Size {
  const char* name;
  std::uint32_t width, height;
};
void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }

class FramesOfSize : public HandWrittenStream, public ::testing::WithParamInterface<Size> {};

// Rows padded to the stride go through a view of the slot, rows as wide as the stride
// through the kit's copy: both must give the frame and nothing but it.
INSTANTIATE_TEST_SUITE_P(Sizes, FramesOfSize,
                         ::testing::Values(Size{"Padded", 5, 3}, Size{"Tight", 64, 4}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(FramesOfSize, EachBufferIsTheFrameWithItsSequenceAndSpacing) {
  const Size size = GetParam();
  StreamFiles files(dir_, shapeOf(size.width, size.height));
  SourceHarness h(sessionDir());
  h.play();

  const std::uint64_t start = wallNow();
  const std::uint64_t offsetsNs[] = {0, 16'000'000, 57'000'000, 58'000'000, 91'000'000};
  GstClockTime firstPts = 0;
  std::uint64_t n = 0;
  for (const std::uint64_t offset : offsetsNs) {
    ++n;
    // A frame is published after the time it carries, as the renderer's are.
    while (wallNow() < start + offset) std::this_thread::sleep_for(1ms);
    files.publish([n](std::uint32_t) { return std::uint8_t(n); }, start + offset);
    GstBuffer* buffer = h.pull(kGiveUpAfter);
    ASSERT_NE(buffer, nullptr) << "frame " << n;
    EXPECT_EQ(bytesOf(buffer), std::vector<std::uint8_t>(std::size_t{size.width} * 4 * size.height,
                                                         std::uint8_t(n)));
    EXPECT_EQ(GST_BUFFER_OFFSET(buffer), n);
    if (n == 1) firstPts = GST_BUFFER_PTS(buffer);
    EXPECT_EQ(GST_BUFFER_PTS(buffer) - firstPts, offset) << "frame " << n;
    EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), n == 1);
    gst_buffer_unref(buffer);
  }

  // Frames published faster than they are taken: whichever are skipped, the buffer
  // after them says so, and only such a buffer does.
  bool skipped = false;
  for (int burst = 0; burst < 50 && !skipped; ++burst) {
    for (int i = 0; i < 3; ++i) {
      ++n;
      files.publish([n](std::uint32_t) { return std::uint8_t(n); }, wallNow());
    }
    std::uint64_t last = n - 3;
    while (last < n) {
      GstBuffer* buffer = h.pull(kGiveUpAfter);
      ASSERT_NE(buffer, nullptr);
      const std::uint64_t offset = GST_BUFFER_OFFSET(buffer);
      EXPECT_GT(offset, last);
      EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), offset != last + 1);
      EXPECT_EQ(bytesOf(buffer)[0], std::uint8_t(offset));
      skipped = skipped || offset != last + 1;
      last = offset;
      gst_buffer_unref(buffer);
    }
  }
  EXPECT_TRUE(skipped);

  files.header().ended.store(1);
  EXPECT_TRUE(h.waitEvent(GST_EVENT_EOS, kGiveUpAfter));
}

TEST_F(HandWrittenStream, TurnsAFlippedFrameUprightUnlessToldNot) {
  StreamFiles files(dir_, shapeOf(5, 3, true));
  for (const bool undo : {true, false}) {
    SourceHarness h(sessionDir() + (undo ? "" : " undo-flip=false"));
    h.play();
    files.publish([](std::uint32_t row) { return std::uint8_t(row + 1); }, wallNow());
    GstBuffer* buffer = h.pull(kGiveUpAfter);
    ASSERT_NE(buffer, nullptr);
    const std::vector<std::uint8_t> bytes = bytesOf(buffer);
    gst_buffer_unref(buffer);
    for (std::uint32_t row = 0; row < 3; ++row) {
      EXPECT_EQ(bytes[row * 20], undo ? 3 - row : row + 1) << "row " << row << " undo " << undo;
    }
  }
}

TEST_F(HandWrittenStream, NegotiatesTheStreamsFormatAndSize) {
  StreamShape shape = shapeOf(7, 5);
  shape.pixelOrder = kobal::stream::kPixelOrderRGBA;
  StreamFiles files(dir_, shape);
  SourceHarness h(sessionDir());
  h.play();
  files.publish(9);
  GstBuffer* buffer = h.pull(kGiveUpAfter);
  ASSERT_NE(buffer, nullptr);
  gst_buffer_unref(buffer);
  GstPad* pad = gst_element_get_static_pad(h.element(), "src");
  GstCaps* caps = gst_pad_get_current_caps(pad);
  gst_object_unref(pad);
  ASSERT_NE(caps, nullptr);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_RGBA);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 7);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 5);
  EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 0) << "a variable frame rate";
  gst_caps_unref(caps);
}

TEST_F(HandWrittenStream, QuietStreamTellsHiddenWithGapsAndStalledWithAWarning) {
  StreamFiles files(dir_, shapeOf(5, 3));
  writeFile(dir_.file("status.json"), statusText("active"));
  SourceHarness h(sessionDir() + " stall-limit=100");
  h.play();
  files.publish(1);
  GstBuffer* buffer = h.pull(kGiveUpAfter);
  ASSERT_NE(buffer, nullptr);
  gst_buffer_unref(buffer);
  EXPECT_TRUE(h.waitWarning(kGiveUpAfter)) << "a living producer silent beyond the limit";

  writeFile(dir_.file("status.json"), statusText("hidden"));
  ASSERT_TRUE(h.waitEvent(GST_EVENT_GAP, kGiveUpAfter));
  ASSERT_TRUE(h.waitEvent(GST_EVENT_GAP, kGiveUpAfter)) << "time goes on while hidden";

  writeFile(dir_.file("status.json"), statusText("active"));
  files.publish(2);
  buffer = h.pull(kGiveUpAfter);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(GST_BUFFER_OFFSET(buffer), 2u);
  gst_buffer_unref(buffer);
}

// The process ID of a process that has exited and been reaped.
pid_t deadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

struct Hostile {
  const char* name;
  // Prepares the session folder; may return a stream that runs while the test does.
  std::function<std::unique_ptr<StreamFiles>(const TempDir&)> prepare;
  // What happens to it once the element has handed out a frame, if anything.
  std::function<void(StreamFiles&)> during;
  std::string error;  // part of the element's error
};
void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

class HostileSession : public HandWrittenStream, public ::testing::WithParamInterface<Hostile> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSession,
    ::testing::Values(Hostile{"NoDescriptor", [](const TempDir&) { return nullptr; }, nullptr,
                              "did not describe a frame stream"},
                      Hostile{"BadDescriptor",
                              [](const TempDir& dir) {
                                writeFile(dir.file("stream.json"), "{");
                                return nullptr;
                              },
                              nullptr, KobalReceiverResultMessage(KOBAL_RECEIVER_BAD_DESCRIPTOR)},
                      Hostile{"ShrunkStream",
                              [](const TempDir& dir) {
                                StreamShape shape;
                                shape.producerPID = ::getpid();
                                return std::make_unique<StreamFiles>(dir, shape);
                              },
                              [](StreamFiles& files) {
                                ASSERT_EQ(::truncate(files.path().c_str(), 0), 0);
                              },
                              KobalReceiverResultMessage(KOBAL_RECEIVER_BROKEN)},
                      Hostile{"ProducerGone",
                              [](const TempDir& dir) {
                                StreamShape shape;
                                shape.producerPID = deadProcess();
                                return std::make_unique<StreamFiles>(dir, shape);
                              },
                              nullptr, "exited without ending the stream"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_P(HostileSession, EndsInAnErrorWithTheReason) {
  const Hostile& hostile = GetParam();
  const std::unique_ptr<StreamFiles> files = hostile.prepare(dir_);
  SourceHarness h(sessionDir() + " stream-timeout=200");
  h.play();
  if (hostile.during) {
    files->publish(1);
    GstBuffer* buffer = h.pull(kGiveUpAfter);
    ASSERT_NE(buffer, nullptr);
    gst_buffer_unref(buffer);
    hostile.during(*files);
  }
  const std::string error = h.waitError(kGiveUpAfter);
  EXPECT_NE(error.find(hostile.error), std::string::npos) << error;
}

}  // namespace
}  // namespace test
