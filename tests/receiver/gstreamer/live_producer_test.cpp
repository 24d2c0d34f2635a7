// kobalframessrc over a live producer in another process, which renders through the
// real plug-in as fast as it can: every buffer is the frame published under its
// sequence; the producer's shutdown is the end of stream and its death an error; and
// a pipeline through videoconvert into a file holds the frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "source_harness.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

using namespace std::chrono_literals;
constexpr auto kGiveUpAfter = 60s;  // only a guard against a hang

// Why `bytes` are not frame n as the producer draws it (every 8-byte word holds n), or
// empty.
std::string fault(const std::vector<std::uint8_t>& bytes, std::uint64_t n) {
  for (std::size_t offset = 0; offset + 8 <= bytes.size(); offset += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    if (word != n) return "byte " + std::to_string(offset) + " holds " + std::to_string(word);
  }
  return {};
}

class LiveProducer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startGStreamer(); }
  void start(std::uint32_t width, std::uint32_t height, std::uint64_t frames) {
    producer_.emplace(
        SubprocessOptions::piped({READER_IPC_PRODUCER, dir_.path(), std::to_string(width),
                                  std::to_string(height), std::to_string(frames)}));
    ASSERT_EQ(producer_->readLine(kGiveUpAfter), "ready");
  }
  std::string sessionDir() const { return "session-dir=\"" + dir_.path() + "\""; }

  TempDir dir_;
  std::optional<Subprocess> producer_;
};

struct Shape {
  const char* name;
  std::uint32_t width, height;
};
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }
class LiveShape : public LiveProducer, public ::testing::WithParamInterface<Shape> {};
// Rows as wide as the stride (the kit's copy) and rows padded to it (a checked view).
INSTANTIATE_TEST_SUITE_P(Shapes, LiveShape,
                         ::testing::Values(Shape{"Tight", 64, 48}, Shape{"Padded", 60, 64}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(LiveShape, EveryBufferIsThePublishedFrameUntilTheEnd) {
  const Shape shape = GetParam();
  // Enough frames for the source to skip some and show it; the check of each one is slow
  // under ThreadSanitizer on a machine busy with the rest of the suite.
  constexpr std::uint64_t kFrames = 300;
  start(shape.width, shape.height, kFrames);
  SourceHarness h(sessionDir());
  h.play();
  ASSERT_TRUE(producer_->send("go"));
  std::uint64_t last = 0, buffers = 0;
  GstClockTime lastPts = 0;
  while (last < kFrames) {
    GstBuffer* buffer = h.pull(kGiveUpAfter);
    ASSERT_NE(buffer, nullptr) << "after frame " << last;
    std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
    ASSERT_EQ(bytes.size(), std::size_t{shape.width} * 4 * shape.height);
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    const std::uint64_t n = GST_BUFFER_OFFSET(buffer);
    ASSERT_EQ(fault(bytes, n), "") << "frame " << n;
    ASSERT_GT(n, last);
    EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT),
              buffers == 0 || n != last + 1);
    if (buffers > 0) {
      EXPECT_GT(GST_BUFFER_PTS(buffer), lastPts);
    }
    lastPts = GST_BUFFER_PTS(buffer);
    last = n;
    ++buffers;
    gst_buffer_unref(buffer);
  }
  EXPECT_TRUE(h.waitEvent(GST_EVENT_EOS, kGiveUpAfter));
  ASSERT_TRUE(producer_->waitFor(kGiveUpAfter));
  EXPECT_EQ(producer_->wait().code(), 0);
}

TEST_F(LiveProducer, AKilledProducerIsAnError) {
  start(64, 48, 100'000'000);
  SourceHarness h(sessionDir());
  h.play();
  ASSERT_TRUE(producer_->send("go"));
  for (int i = 0; i < 5; ++i) {
    GstBuffer* buffer = h.pull(kGiveUpAfter);
    ASSERT_NE(buffer, nullptr);
    gst_buffer_unref(buffer);
  }
  ASSERT_EQ(::kill(producer_->pid(), SIGKILL), 0);
  const std::string error = h.waitError(kGiveUpAfter);
  EXPECT_NE(error.find("exited without ending the stream"), std::string::npos) << error;
}

TEST_F(LiveProducer, APipelineThroughVideoconvertWritesTheFramesToAFile) {
  constexpr std::uint32_t kWidth = 64, kHeight = 48;
  constexpr std::uint64_t kFrames = 200;  // each frame's number fits its first byte
  start(kWidth, kHeight, kFrames);
  TempDir out;
  const std::string file = out.file("frames.rgba");
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("kobalframessrc " + sessionDir() +
       " ! videoconvert ! video/x-raw,format=RGBA ! filesink location=\"" + file + "\"")
          .c_str(),
      &error);
  ASSERT_NE(pipeline, nullptr) << error->message;
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(producer_->send("go"));
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, GstClockTime(std::chrono::nanoseconds(kGiveUpAfter).count()),
                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);

  // The producer's BGRA words turned RGBA: in frame n each even pixel is (0, 0, n, 0)
  // and each odd one zero; the frames rise to the last.
  const std::string bytes = readFile(file);
  constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
  ASSERT_GT(bytes.size(), 0u);
  ASSERT_EQ(bytes.size() % kFrameBytes, 0u);
  int last = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kFrameBytes) {
    const int n = static_cast<unsigned char>(bytes[at + 2]);
    EXPECT_GT(n, last);
    for (std::size_t pixel = 0; pixel < kFrameBytes / 4; ++pixel) {
      const char* p = bytes.data() + at + pixel * 4;
      const char expected[4] = {0, 0, pixel % 2 == 0 ? static_cast<char>(n) : char{0}, 0};
      ASSERT_EQ(std::memcmp(p, expected, 4), 0) << "frame " << n << " pixel " << pixel;
    }
    last = n;
  }
  EXPECT_EQ(last, int{kFrames});
}

}  // namespace
}  // namespace test
