#include "recording.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "host/run.h"

namespace host {
namespace {

// The build's plug-in folder, from where this program lies, ahead of any the user gave.
void findTheBuildsPlugin() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  std::string path = (self.parent_path() / KOBAL_HOST_GST_PLUGIN_RELATIVE).lexically_normal();
  if (const char* given = std::getenv("GST_PLUGIN_PATH"); given != nullptr && *given != '\0') {
    path += std::string(":") + given;
  }
  ::setenv("GST_PLUGIN_PATH", path.c_str(), 1);
}

GstElement* make(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) {
    throw RunError(std::string("cannot record: GStreamer has no element ") + factory +
                   " (scripts/install-deps.sh installs the plug-ins)");
  }
  return element;
}

std::string messageOf(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                     (error != nullptr ? error->message : "an error");
  g_clear_error(&error);
  g_free(debug);
  return text;
}

}  // namespace

Recording::Recording(const std::string& sessionDirectory, const std::string& file) : file_(file) {
  findTheBuildsPlugin();
  gst_init(nullptr, nullptr);
  pipeline_ = gst_pipeline_new("recording");
  GstElement* source = make("kobalframessrc");
  GstElement* queue = make("queue");
  GstElement* convert = make("videoconvert");
  GstElement* encoder = make("vp8enc");
  GstElement* muxer = make(file.ends_with(".webm") ? "webmmux" : "matroskamux");
  GstElement* sink = make("filesink");
  g_object_set(source, "session-dir", sessionDirectory.c_str(), nullptr);
  // Real time, at a rate that keeps the avatar's edges: the frames are to be looked at.
  g_object_set(encoder, "deadline", gint64{1}, "cpu-used", 4, "threads", 4, "target-bitrate",
               4'000'000, "keyframe-max-dist", 60, nullptr);
  g_object_set(sink, "location", file.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), source, queue, convert, encoder, muxer, sink, nullptr);
  if (!gst_element_link_many(source, queue, convert, encoder, muxer, sink, nullptr)) {
    throw RunError("cannot record: the recording's elements do not link");
  }
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, this, nullptr);
  gst_object_unref(pad);
  bus_ = gst_element_get_bus(pipeline_);
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    throw RunError("cannot record into " + file + ": the pipeline does not start");
  }
}

Recording::~Recording() {
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  if (bus_ != nullptr) gst_object_unref(bus_);
}

// On the streaming thread, before finish() reads what it counts.
GstPadProbeReturn Recording::countFrame(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto& recording = *static_cast<Recording*>(self);
  const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  if (recording.frames_++ == 0) recording.firstPts_ = pts;
  recording.lastPts_ = pts;
  return GST_PAD_PROBE_OK;
}

RecordedVideo Recording::finish(std::chrono::seconds limit) {
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus_, GstClockTime(std::chrono::nanoseconds(limit).count()),
                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (message == nullptr) {
    throw RunError("the recording into " + file_ + " did not end within " +
                   std::to_string(limit.count()) + " s of the renderer's");
  }
  const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
  const std::string why = failed ? messageOf(message) : "";
  gst_message_unref(message);
  // The streaming thread is done with the counts once the pipeline has stopped.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (failed) throw RunError("the recording into " + file_ + " failed: " + why);
  RecordedVideo video;
  video.file = file_;
  video.frames = frames_;
  if (frames_ > 0) video.spanSeconds = double(lastPts_ - firstPts_) / double(GST_SECOND);
  return video;
}

}  // namespace host
