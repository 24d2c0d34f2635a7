// palvendeck-camera SESSION_DIR: the host stand-in's --camera. It takes the session's
// frames from the kit's source element and publishes them as a PipeWire video source
// node named palvendeck-avatar, which camera and screen-sharing clients can pick, until
// the renderer ends the stream. The host runs it as a process of its own, so that a
// fault on the PipeWire side never takes the host down.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "pipewire_node.h"

namespace {

using host::camera::NodeFormat;
using host::camera::PipeWireNode;

constexpr const char* kPipeline =
    "kobalframessrc name=frames ! appsink name=sink sync=false max-buffers=2 drop=true "
    "caps=video/x-raw,format={BGRA,RGBA}";
constexpr GstClockTime kPoll = 100 * GST_MSECOND;

void complain(const char* what, const char* why) {
  std::fprintf(stderr, "palvendeck-camera: %s: %s\n", what, why);
}

// The first frame tells the node's format; each frame then goes to the node.
class Publisher {
 public:
  // False when the node cannot be published.
  bool take(GstSample* sample) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return true;
    const NodeFormat format{static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info)),
                            static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info)),
                            GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGBA};
    if (!node_) {
      try {
        node_ = std::make_unique<PipeWireNode>("palvendeck-avatar",
                                               "The avatar (palvenworks.palvendeck)", format);
      } catch (const std::exception& error) {
        complain("the node", error.what());
        return false;
      }
    }
    const NodeFormat& published = node_->format();
    if (format.width != published.width || format.height != published.height ||
        format.rgba != published.rgba) {
      return true;  // the stream's size and order are fixed: a frame of another is no frame of it
    }
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      node_->publish(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                     static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)));
      gst_video_frame_unmap(&frame);
    }
    return true;
  }
  // Why the node failed, or empty.
  std::string failure() const { return node_ ? node_->failure() : std::string(); }

 private:
  std::unique_ptr<PipeWireNode> node_;
};

// Until the stream's end (0), an error of the pipeline or of the node (1).
int publish(GstElement* pipeline) {
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstBus* bus = gst_element_get_bus(pipeline);
  Publisher publisher;
  int result = 1;
  for (;;) {
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPoll)) {
      const bool published = publisher.take(sample);
      gst_sample_unref(sample);
      if (!published) break;
    } else if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
      result = 0;
      break;
    }
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      complain(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
               error != nullptr ? error->message : "an error");
      g_clear_error(&error);
      gst_message_unref(message);
      break;
    }
    if (const std::string failure = publisher.failure(); !failure.empty()) {
      complain("the node", failure.c_str());
      break;
    }
  }
  gst_object_unref(bus);
  gst_object_unref(sink);
  return result;
}

int play(const char* sessionDirectory) {
  GError* error = nullptr;
  // Fatal errors: without them a missing element leaves a pipeline of what was found.
  GstElement* pipeline =
      gst_parse_launch_full(kPipeline, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
  if (pipeline == nullptr) {
    complain(error != nullptr ? error->message : "no pipeline",
             "scripts/install-deps.sh installs what it needs");
    g_clear_error(&error);
    return 1;
  }
  GstElement* frames = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
  g_object_set(frames, "session-dir", sessionDirectory, nullptr);
  gst_object_unref(frames);
  int result = 1;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    complain("the pipeline", "it does not start");
  } else {
    result = publish(pipeline);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: palvendeck-camera SESSION_DIR\n");
    return 2;
  }
  return play(argv[1]);
}
