/*
 * Takes each frame through the same steps: draw in software, begin a cycle, upload, run the events
 * while recording, submit. A failure on the way is kept as text and logged as a lost frame, and
 * the events are run even then. The device is registered with the engine interface for as long as
 * the backend lives.
 */
#include "gpu/vulkan_backend.h"

#include <string>

#include "engine/log_file.h"
#include "gpu/frame_image.h"
#include "vulkan_engine/engine_interfaces.h"

namespace engine {

VulkanBackend::VulkanBackend(const Options& options,
                             const vulkan_engine::DeviceOptions& deviceOptions)
    : device_(deviceOptions),
      texture_(device_.newTexture(
          {.width = options.width, .height = options.height, .pixelFormat = options.pixelFormat})),
      cycle_(device_, kFramesInFlight),
      pixels_(std::size_t{options.width} * options.height * 4) {
  vulkan_engine::engine::setDevice(&device_);
}

VulkanBackend::~VulkanBackend() { vulkan_engine::engine::setDevice(nullptr); }

KobalEngineRegistry* VulkanBackend::registry() { return vulkan_engine::engine::registry(); }

void VulkanBackend::render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
                           const std::function<void()>& events) noexcept {
  const vulkan_engine::TextureDescriptor descriptor = texture_.descriptor();
  drawFrameImage(pose, bottomUp,
                 {pixels_.data(), descriptor.width, descriptor.height, descriptor.pixelFormat},
                 shown);
  std::string lost;
  bool eventsRan = false;
  try {
    cycle_.begin();
  } catch (const std::exception& error) {
    lost = error.what();
  }
  if (lost.empty()) {
    try {
      cycle_.upload(texture_, pixels_);
      const vulkan_engine::RecordingScope recording(cycle_, device_);
      // Set before the call, so that events which throw halfway are not run a second time below.
      eventsRan = true;
      events();
    } catch (const std::exception& error) {
      lost = error.what();
    }
    // Submitted even when the upload failed, so that the frame's number is reached.
    try {
      cycle_.submit();
    } catch (const std::exception& error) {
      if (lost.empty()) lost = error.what();
    }
  }
  if (!lost.empty()) logLine("render thread: a frame was lost: " + lost);
  // Reached when begin() or the upload failed: the events run without a recording, so the frame's
  // submission is still handed to the plug-in.
  if (!eventsRan) events();
}

void VulkanBackend::finish() { cycle_.waitForAll(); }

}  // namespace engine
