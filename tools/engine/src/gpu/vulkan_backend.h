// The engine's GPU on Vulkan: the engine's device (tools/vulkan), the render texture
// as an image, and the frame cycle. Each frame's image is drawn in software into CPU
// memory, uploaded into the texture on the frame's command buffer, and the render
// events run while the engine Vulkan interface's recordingState answers that command
// buffer; the submission signals the timeline with the frame's number.
//
// A device that answers VK_ERROR_DEVICE_LOST, or whose frames fail kFailuresForGood
// times in a row, is lost for good: Vulkan cannot bring a lost device back, so the
// player stops rendering rather than count every later frame as dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
  bool render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
              const std::function<void()>& events) noexcept override;
  void finish() noexcept override;

 private:
  static constexpr std::uint32_t kFailuresForGood = 3;

  // The frame's failure, or empty when it was rendered; its events have run.
  std::string renderFrame(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
                          const std::function<void()>& events, bool& deviceLost) noexcept;

  std::optional<std::uint64_t> loseAfter_;
  std::uint64_t frames_ = 0;
  std::uint32_t failuresInARow_ = 0;
  vulkan_engine::Device device_;
  vulkan_engine::Texture texture_;
  vulkan_engine::FrameCycle cycle_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace engine
