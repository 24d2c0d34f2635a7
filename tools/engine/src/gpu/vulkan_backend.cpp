/*
 * Renders each frame in software, uploads it and submits it through one frame cycle, while the
 * device is registered with the engine interface from construction to destruction. A failure
 * inside a frame is caught and handed back as text, from which render() decides whether to carry
 * on. The events run once per frame on each path, failed or not.
 */
#include "gpu/vulkan_backend.h"

#include <string>

#include "engine/log_file.h"
#include "gpu/frame_image.h"
#include "vulkan_engine/engine_interfaces.h"

namespace engine {

VulkanBackend::VulkanBackend(const Options& options,
                             const vulkan_engine::DeviceOptions& deviceOptions)
    : loseAfter_(options.loseGpuAfter),
      device_(deviceOptions),
      texture_(device_.newTexture(
          {.width = options.width, .height = options.height, .pixelFormat = options.pixelFormat})),
      cycle_(device_, kFramesInFlight),
      pixels_(std::size_t{options.width} * options.height * 4) {
  vulkan_engine::engine::setDevice(&device_);
}

VulkanBackend::~VulkanBackend() { vulkan_engine::engine::setDevice(nullptr); }

KobalEngineRegistry* VulkanBackend::registry() { return vulkan_engine::engine::registry(); }

bool VulkanBackend::render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
                           const std::function<void()>& events) noexcept {
  // Compared before the count goes up: with a value of 2, frames 0 and 1 render normally and the
  // third call loses the device.
  if (loseAfter_ && frames_ == *loseAfter_) device_.loseDeviceForGood();
  ++frames_;
  bool deviceLost = false;
  const std::string lost = renderFrame(pose, bottomUp, shown, events, deviceLost);
  if (lost.empty()) {
    failuresInARow_ = 0;
    return true;
  }
  // One good frame resets the count, so only an unbroken run of failures, or a lost device at
  // once, makes this return false.
  ++failuresInARow_;
  if (deviceLost || failuresInARow_ >= kFailuresForGood) {
    logLine("render thread: the GPU device is lost (" + lost + "); rendering stops");
    return false;
  }
  logLine("render thread: a frame was lost: " + lost);
  return true;
}

std::string VulkanBackend::renderFrame(const avatar::Pose& pose, bool bottomUp,
                                       x11view::LatestImage* shown,
                                       const std::function<void()>& events,
                                       bool& deviceLost) noexcept {
  const vulkan_engine::TextureDescriptor descriptor = texture_.descriptor();
  drawFrameImage(pose, bottomUp,
                 {pixels_.data(), descriptor.width, descriptor.height, descriptor.pixelFormat},
                 shown);
  std::string lost;
  auto note = [&](const std::exception& error) {
    // Only the first error counts, for the text and for deviceLost alike.
    if (!lost.empty()) return;
    lost = error.what();
    const auto* vulkan = dynamic_cast<const vulkan_engine::Error*>(&error);
    deviceLost = vulkan != nullptr && vulkan->result() == VK_ERROR_DEVICE_LOST;
  };
  bool eventsRan = false;
  try {
    cycle_.begin();
  } catch (const std::exception& error) {
    note(error);
  }
  if (lost.empty()) {
    try {
      cycle_.upload(texture_, pixels_);
      const vulkan_engine::RecordingScope recording(cycle_, device_);
      // Set before the call, so events that throw are not run a second time below.
      eventsRan = true;
      events();
    } catch (const std::exception& error) {
      note(error);
    }
    // Submitted even when the upload failed, so that the frame's number is reached.
    try {
      cycle_.submit();
    } catch (const std::exception& error) {
      note(error);
    }
  }
  // Reached when begin, the upload or the scope's construction failed: the events still have to
  // consume their Submission, though no recording scope is open.
  if (!eventsRan) events();
  return lost;
}

void VulkanBackend::finish() noexcept {
  try {
    cycle_.waitForAll();
  } catch (const std::exception& error) {
    logLine(std::string("render thread: the GPU did not finish its frames: ") + error.what());
  }
}

}  // namespace engine
