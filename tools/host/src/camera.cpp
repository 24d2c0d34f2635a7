// --camera: the avatar as a PipeWire video source node. A camera delivers frames at a
// steady rate, so the frames are repeated up to `fps` (the last one held while the
// presentation is hidden), in the stream's own pixel order.
#include <string>

#include "frame_pipeline.h"

namespace host {

std::unique_ptr<FramePipeline> startCamera(const std::string& sessionDirectory, std::uint32_t fps) {
  auto pipeline = std::make_unique<FramePipeline>(
      sessionDirectory,
      "queue leaky=downstream max-size-buffers=2 ! videorate ! video/x-raw,framerate=" +
          std::to_string(fps) + "/1 ! pipewiresink name=node mode=provide",
      "the camera");
  GstStructure* properties = gst_structure_new(
      "properties", "media.class", G_TYPE_STRING, "Video/Source", "node.name", G_TYPE_STRING,
      kCameraNode, "node.description", G_TYPE_STRING, "The avatar (palvenworks.palvendeck)",
      "media.role", G_TYPE_STRING, "Camera", nullptr);
  g_object_set(pipeline->element("node"), "stream-properties", properties, nullptr);
  gst_structure_free(properties);
  pipeline->start();
  return pipeline;
}

}  // namespace host
