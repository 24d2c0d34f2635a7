// The engine's GPU on Vulkan: the engine's device (tools/vulkan), the render texture
// as an image, and the frame cycle. Each frame's image is drawn in software into CPU
// memory, uploaded into the texture on the frame's command buffer, and the render
// events run while the engine Vulkan interface's recordingState answers that command
// buffer; the submission signals the timeline with the frame's number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gpu/backend.h"
#include "vulkan_engine/device.h"
#include "vulkan_engine/frame_cycle.h"
#include "vulkan_engine/texture.h"

namespace engine {

class VulkanBackend final : public GpuBackend {
 public:
  // Throws vulkan_engine::Error when the device or the texture cannot be made.
  VulkanBackend(const Options& options, const vulkan_engine::DeviceOptions& deviceOptions);
  ~VulkanBackend() override;

  // "Vulkan 1.3, llvmpipe (...)"
  std::string description() const { return device_.description(); }

  KobalEngineRegistry* registry() override;
  void* texture() override { return texture_.native(); }
  void render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
              const std::function<void()>& events) noexcept override;
  void finish() override;

 private:
  vulkan_engine::Device device_;
  vulkan_engine::Texture texture_;
  vulkan_engine::FrameCycle cycle_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace engine
