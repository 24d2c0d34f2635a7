// --camera: the avatar as a PipeWire video source node, published by palvendeck-camera
// (camera/main.cpp), a process of its own in a group of its own: a fault of the
// PipeWire side ends the camera, never the host.
#pragma once

#include <chrono>
#include <string>

#include "receiver/renderer_process.h"

namespace host {

inline constexpr const char* kCameraNode = "palvendeck-avatar";

class Camera {
 public:
  // Starts the camera on the session in `sessionDirectory`; throws RunError when it
  // cannot be started.
  explicit Camera(const std::string& sessionDirectory);
  // Once the renderer has ended the stream: waits up to `limit` for the camera to end
  // with it, and says so when it ended early, failed or had to be stopped. True when
  // it ran to the stream's end.
  bool finish(std::chrono::milliseconds limit);

 private:
  receiver::RendererProcess process_;
};

}  // namespace host
