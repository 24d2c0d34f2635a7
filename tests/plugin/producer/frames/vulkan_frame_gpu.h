// The frame tests' GPU on Vulkan: the engine's device with the validation layer on,
// its frame cycle on the render thread, and faults through the engine's own
// function table. A held frame is one the engine has recorded but not yet
// submitted, so only the last frame can be held, and nothing is rendered while it
// is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_gpu.h"
#include "support/vulkan_device.h"
#include "vulkan_engine/frame_cycle.h"
#include "vulkan_engine/texture.h"

namespace test {

class VulkanFrameGpu final : public FrameGpu {
 public:
  // Null when the machine has no Vulkan device with the validation layer, with the
  // reason in `whyNot`.
  static std::unique_ptr<VulkanFrameGpu> open(std::string& whyNot);
  ~VulkanFrameGpu() override;

  // Ends the device (every texture and frame with it) and fails the running test on
  // any message of the validation layer.
  void finish();

  vulkan_engine::Device& device() { return vulkan_->device(); }

  void* registry() override;
  void* newTexture(std::uint32_t width, std::uint32_t height,
                   std::uint32_t pixelFormat = kBGRA8sRGB) override;
  std::unique_ptr<EngineFrame> render(const PluginLibrary& plugin, void* texture,
                                      std::span<const std::uint8_t> pixels, void* submission,
                                      Completion completion) override;
  void drain(const PluginLibrary& plugin) override;
  std::string failureLogLine() const override;

  // Submits the held frame.
  void submitHeld();

 private:
  VulkanFrameGpu() = default;

  std::unique_ptr<ValidatedVulkan> vulkan_;
  std::optional<vulkan_engine::FrameCycle> cycle_;
  std::vector<vulkan_engine::Texture> textures_;
  bool holding_ = false;
};

}  // namespace test
