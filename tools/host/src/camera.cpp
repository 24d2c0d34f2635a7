/*
 * Runs palvendeck-camera as a child process on one session directory and, after the show, waits
 * for it to end. A failed start reaches the caller as RunError, whereas a bad end is only said on
 * standard error and returned as false, so it cannot undo a finished run.
 */
#include "camera.h"

#include <unistd.h>

#include <filesystem>

#include "frame_pipeline.h"
#include "host/run.h"
#include "host/say.h"
#include "receiver/control_error.h"

namespace host {
namespace {

// palvendeck-camera lies beside the host.
std::string cameraProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw RunError("cannot find palvendeck-camera: " + error.message());
  return self.parent_path() / "palvendeck-camera";
}

receiver::RendererProcess startCamera(const std::string& sessionDirectory) {
  // Before the start, because the child takes over this process's environment, and with it
  // GST_PLUGIN_PATH.
  findTheBuildsPlugin();
  try {
    return receiver::RendererProcess(cameraProgram(), {sessionDirectory}, STDERR_FILENO);
  } catch (const receiver::ControlError& error) {
    throw RunError(std::string("cannot start the camera: ") + error.what());
  }
}

}  // namespace

Camera::Camera(const std::string& sessionDirectory) : process_(startCamera(sessionDirectory)) {
  say("the camera is the PipeWire video source node %s\n", kCameraNode);
}

bool Camera::finish(std::chrono::milliseconds limit) {
  if (const std::optional<receiver::ExitStatus> ended = process_.wait(limit)) {
    if (ended->code == 0) return true;
    say("the camera ended early: it %s\n", ended->describe().c_str());
    return false;
  }
  // Reached only when the wait ran out with no exit status.
  process_.kill();
  say("the camera did not end with the frame stream and was stopped\n");
  return false;
}

}  // namespace host
