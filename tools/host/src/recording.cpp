// --record: the show as a video file, as long as the show with its hidden stretch,
// since every frame carries its own publication time.
#include "frame_pipeline.h"

namespace host {

std::unique_ptr<FramePipeline> startRecording(const std::string& sessionDirectory,
                                              const std::string& file) {
  const char* muxer = file.ends_with(".webm") ? "webmmux" : "matroskamux";
  // Real time, at a rate that keeps the avatar's edges: the frames are to be looked at.
  auto pipeline = std::make_unique<FramePipeline>(
      sessionDirectory,
      std::string("queue ! videoconvert ! vp8enc deadline=1 cpu-used=4 threads=4 "
                  "target-bitrate=4000000 keyframe-max-dist=60 ! ") +
          muxer + " ! filesink name=file",
      "the recording into " + file);
  g_object_set(pipeline->element("file"), "location", file.c_str(), nullptr);
  pipeline->start(std::chrono::seconds(30));
  return pipeline;
}

}  // namespace host
