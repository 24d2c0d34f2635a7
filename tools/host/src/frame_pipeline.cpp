/*
 * Builds a GStreamer pipeline from the session's frame source and a textual tail, runs it beside
 * the show and reports how many frames went through and over what time. The calls go in order:
 * construct, set properties through element(), start(), then finish() once the renderer has ended
 * the stream. GStreamer's streaming thread does the counting through a pad probe, while the host's
 * thread learns of errors and of the end from the bus. Failures become RunError, led by the
 * pipeline's name where it matters to the user.
 */
#include "frame_pipeline.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "host/run.h"

namespace host {
namespace {

// The parse call hands over both the error and the debug text, so both are freed here once the
// message is copied.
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

// The build's plug-in folder, from where this program lies, ahead of any the user gave.
void findTheBuildsPlugin() {
  static bool found = false;  // once: the folder leads the path once
  // The flag is set before the link is read, so a failed lookup is not tried again.
  if (std::exchange(found, true)) return;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  std::string path = (self.parent_path() / KOBAL_HOST_GST_PLUGIN_RELATIVE).lexically_normal();
  // An empty variable counts as unset, which keeps a stray colon off the end of the path.
  if (const char* given = std::getenv("GST_PLUGIN_PATH"); given != nullptr && *given != '\0') {
    path += std::string(":") + given;
  }
  ::setenv("GST_PLUGIN_PATH", path.c_str(), 1);
}

FramePipeline::FramePipeline(const std::string& sessionDirectory, const std::string& tail,
                             std::string what)
    : what_(std::move(what)) {
  // Has to come before gst_init, which looks for plug-ins along GST_PLUGIN_PATH.
  findTheBuildsPlugin();
  gst_init(nullptr, nullptr);
  GstElement* source = gst_element_factory_make("kobalframessrc", nullptr);
  if (source == nullptr) throw RunError("cannot start " + what_ + ": no kobalframessrc");
  GError* error = nullptr;
  // TRUE gives the bin ghost pads for the tail's unlinked ends, so that it can be linked to the
  // source like a single element.
  GstElement* rest = gst_parse_bin_from_description(tail.c_str(), TRUE, &error);
  if (rest == nullptr) {
    const std::string why = error != nullptr ? error->message : "";
    g_clear_error(&error);
    // No pipeline owns the source yet, so it is released here.
    gst_object_unref(source);
    throw RunError("cannot start " + what_ + ": " + why +
                   " (scripts/install-deps.sh installs the plug-ins)");
  }
  g_object_set(source, "session-dir", sessionDirectory.c_str(), nullptr);
  pipeline_ = gst_pipeline_new(nullptr);
  // The pipeline takes ownership of both elements; `source_` is therefore a borrowed pointer, good
  // as long as `pipeline_` is.
  gst_bin_add_many(GST_BIN(pipeline_), source, rest, nullptr);
  if (!gst_element_link(source, rest)) throw RunError("cannot start " + what_ + ": no link");
  source_ = source;
  GstPad* pad = gst_element_get_static_pad(source, "src");
  // The probe keeps a bare `this`, so the object must stay at its address while the pipeline can
  // run.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, this, nullptr);
  gst_object_unref(pad);
  bus_ = gst_element_get_bus(pipeline_);
}

FramePipeline::~FramePipeline() {
  if (pipeline_ != nullptr) {
    // Stopping first ends the streaming thread, so countFrame cannot run on an object that is
    // going away. It also covers a run given up before finish().
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  if (bus_ != nullptr) gst_object_unref(bus_);
}

GstElement* FramePipeline::element(const char* name) const {
  GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline_), name);
  // The caller gets a borrowed pointer, or null when the tail has no element of that name, and
  // must not unref it.
  if (found != nullptr) gst_object_unref(found);  // the pipeline holds it
  return found;
}

void FramePipeline::start(std::chrono::seconds limit) {
  // Only an outright failure is caught here; a change still under way is followed by the loop
  // below.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    throw RunError("cannot start " + what_ + ": the pipeline does not start");
  }
  // The source has read the descriptor once its caps are set; from then on it hands out
  // every frame, so the show may begin.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  GstPad* pad = gst_element_get_static_pad(source_, "src");
  for (;;) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps != nullptr) {
      gst_caps_unref(caps);
      break;
    }
    // Does not block: it asks whether an error is already waiting, so a source that failed ends
    // the wait at once instead of at the deadline.
    if (GstMessage* error = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR)) {
      const std::string why = messageOf(error);
      gst_message_unref(error);
      gst_object_unref(pad);
      throw RunError("cannot start " + what_ + ": " + why);
    }
    // Checked after the caps and the bus, so even a limit of zero gets one look at both.
    if (std::chrono::steady_clock::now() >= deadline) {
      gst_object_unref(pad);
      throw RunError("cannot start " + what_ + ": the frame stream was not opened within " +
                     std::to_string(limit.count()) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  gst_object_unref(pad);
}

// On the streaming thread, before finish() reads what it counts.
GstPadProbeReturn FramePipeline::countFrame(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto& pipeline = *static_cast<FramePipeline*>(self);
  const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  if (pipeline.frames_++ == 0) pipeline.firstPts_ = pts;
  pipeline.lastPts_ = pts;
  return GST_PAD_PROBE_OK;
}

PlayedFrames FramePipeline::finish(std::chrono::seconds limit) {
  // The limit is passed in nanoseconds, the unit of GstClockTime: 10 s become 10,000,000,000.
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus_, GstClockTime(std::chrono::nanoseconds(limit).count()),
                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (message == nullptr) {
    throw RunError(what_ + " did not end within " + std::to_string(limit.count()) +
                   " s of the renderer's end");
  }
  const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
  // The text is taken out before the message that carries it is released.
  const std::string why = failed ? messageOf(message) : "";
  gst_message_unref(message);
  // The streaming thread is done with the counts once the pipeline has stopped.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (failed) throw RunError(what_ + " failed: " + why);
  PlayedFrames played;
  played.frames = frames_;
  // The span runs between timestamps, so it leaves out the last frame's own duration: 61 frames
  // spaced 1/60 s apart span 1 s. A single frame spans 0.
  if (frames_ > 0) played.spanSeconds = double(lastPts_ - firstPts_) / double(GST_SECOND);
  return played;
}

}  // namespace host
