// The session's frames played into a GStreamer pipeline through the kit's source
// element, with their own publication times: the recording (--record) is one.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

struct PlayedFrames {
  std::uint64_t frames = 0;
  double spanSeconds = 0;  // from the first frame's time to the last one's
};

// The build's plug-in folder ahead of GST_PLUGIN_PATH, for this process and the ones
// it starts.
void findTheBuildsPlugin();

class FramePipeline {
 public:
  // kobalframessrc on the session in `sessionDirectory`, then the elements of `tail`
  // (gst-launch syntax); `what` names the pipeline in errors. Throws RunError when it
  // cannot be made or started.
  FramePipeline(const std::string& sessionDirectory, const std::string& tail, std::string what);
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;
  ~FramePipeline();

  // The element of the tail named `name`, to set its properties before start().
  GstElement* element(const char* name) const;
  // Starts it and waits up to `limit` until its source has opened the frame stream.
  void start(std::chrono::seconds limit);
  // Waits up to `limit` for the stream's end to reach the pipeline's end, once the
  // renderer has ended it; throws RunError on an error or when the end does not come.
  PlayedFrames finish(std::chrono::seconds limit);

 private:
  static GstPadProbeReturn countFrame(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  std::string what_;
  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;  // the pipeline's
  GstBus* bus_ = nullptr;
  std::uint64_t frames_ = 0;
  GstClockTime firstPts_ = GST_CLOCK_TIME_NONE;
  GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
};

// The show as a video file: VP8 in WebM for a ".webm" file, in Matroska otherwise
// (recording.cpp).
std::unique_ptr<FramePipeline> startRecording(const std::string& sessionDirectory,
                                              const std::string& file);

}  // namespace host
