// The show as a video file, recorded through the kit's GStreamer source: the frames with
// their own publication times, so that the file lasts as long as the show did, the
// hidden stretch included. VP8 in WebM for a ".webm" file, in Matroska otherwise.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace host {

struct RecordedVideo {
  std::string file;
  std::uint64_t frames = 0;
  double spanSeconds = 0;  // from the first frame's time to the last one's
};

class Recording {
 public:
  // Starts recording the frames of the session in `sessionDirectory` into `file`;
  // throws RunError when the pipeline cannot be made or started.
  Recording(const std::string& sessionDirectory, const std::string& file);
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording();

  // Waits up to `limit` for the stream's end to reach the file, once the renderer has
  // ended it; throws RunError on an error of the pipeline or when the end does not come.
  RecordedVideo finish(std::chrono::seconds limit);

 private:
  static GstPadProbeReturn countFrame(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  std::string file_;
  GstElement* pipeline_ = nullptr;
  GstBus* bus_ = nullptr;
  std::uint64_t frames_ = 0;
  GstClockTime firstPts_ = GST_CLOCK_TIME_NONE;
  GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
};

}  // namespace host
