// The host stand-in's --record: the show as a VP8 video in WebM through the kit's
// GStreamer source, as long as the show with its hidden stretch, its last frame the
// host's last frame.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_chain/private_home.h"
#include "platform/json_reader.h"
#include "support/environment_skip.h"
#include "support/png_pixels.h"
#include "support/temp_dir.h"

namespace test {
namespace {

constexpr std::chrono::seconds kRunLimit{120};
constexpr double kShowSeconds = 4;
constexpr std::uint32_t kSide = 256;
constexpr double kFrame = 1.0 / 60;  // the renderer's default rate

// Runs `description` to its end; false on an error.
bool runPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ended;
}

TEST(HostRecording, RecordsTheShowAsLongAsItWasWithItsLastFrame) {
  TempDir scratch;
  PrivateHome home(scratch.path());
  const std::string output = scratch.file("out");
  const std::string video = scratch.file("show.webm");
  // Plug-ins are scanned in the host's own process: a sanitized build's plug-in loads
  // only into a program with the same sanitizer.
  ::setenv("GST_REGISTRY_FORK", "no", 1);
  const ProgramRun run =
      home.run(KOBAL_HOST_BINARY,
               {"--output", output, "--seconds", "4", "--width", std::to_string(kSide), "--height",
                std::to_string(kSide), "--record", video},
               kRunLimit);
  if (!run.unavailable.empty()) KOBAL_ENVIRONMENT_SKIP(run.unavailable);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("recording: " + video + " ("), std::string::npos) << run.output;

  const std::string text = readFile(output + "/summary.json");
  const platform::json::Document document(text);
  const double span = double(document.root().find("recordedSpanNs").asUInt64().value_or(0)) / 1e9;
  const std::uint64_t recorded = document.root().find("recordedFrames").asUInt64().value_or(0);
  ASSERT_GT(recorded, 1u) << text;
  // The show runs its seconds from the first frame to the shutdown, the hidden
  // stretch among them; the frames span them and a little more (the gate of the
  // second presentation, the shutdown), less the last frame's interval at most: at
  // the renderer's rate, which a sanitized build on a busy machine does not keep, so
  // the interval is the recording's own, with room for one uneven one.
  const double interval = std::max(kFrame, span / double(recorded - 1));
  EXPECT_GE(span, kShowSeconds - 2 * interval) << text;
  EXPECT_LE(span, kShowSeconds + 2) << text;

  ::setenv("GST_REGISTRY", scratch.file("registry.bin").c_str(), 1);
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
  ASSERT_NE(discoverer, nullptr);
  gchar* uri = gst_filename_to_uri(video.c_str(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
  g_free(uri);
  ASSERT_NE(info, nullptr) << (error != nullptr ? error->message : "");
  const double duration = double(gst_discoverer_info_get_duration(info)) / double(GST_SECOND);
  g_object_unref(info);
  g_object_unref(discoverer);
  // The file lasts from its first frame to its last, and up to two frames more for the
  // last one's, which a stream of variable rate may leave unsaid; WebM keeps times to
  // the millisecond.
  constexpr double kTimecode = 0.001;
  EXPECT_GE(duration, span - kTimecode) << "file " << duration << " s, frames " << span;
  EXPECT_LE(duration, span + 2 * kFrame + kTimecode)
      << "file " << duration << " s, frames " << span;

  const std::string raw = scratch.file("frames.rgba");
  ASSERT_TRUE(runPipeline("filesrc location=\"" + video +
                          "\" ! matroskademux ! vp8dec ! videoconvert ! "
                          "video/x-raw,format=RGBA ! filesink location=\"" +
                          raw + "\""));
  const std::string frames = readFile(raw);
  constexpr std::size_t kFrameBytes = std::size_t{kSide} * kSide * 4;
  ASSERT_GE(frames.size(), kFrameBytes);
  ASSERT_EQ(frames.size() % kFrameBytes, 0u);
  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> last = pngPixels(output + "/last-frame.png", width, height);
  ASSERT_EQ(last.size(), kFrameBytes);
  // VP8 is lossy: the frames match closely, not bit for bit.
  double difference = 0;
  const auto* decoded =
      reinterpret_cast<const std::uint8_t*>(frames.data() + frames.size() - kFrameBytes);
  for (std::size_t i = 0; i < kFrameBytes; ++i) {
    if (i % 4 != 3) difference += std::abs(int(decoded[i]) - int(last[i]));
  }
  EXPECT_LT(difference / (double(kFrameBytes) * 3 / 4), 4.0);
}

}  // namespace
}  // namespace test
