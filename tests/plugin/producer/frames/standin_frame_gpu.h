// The frame tests' GPU on the GPU stand-in: its device's command buffers, with
// completions held or failed by the stand-in's own fault injection.
#pragma once

#include <vector>

#include "frame_gpu.h"
#include "gpu_standin/command_buffer.h"
#include "gpu_standin/device.h"

namespace test {

class StandinFrameGpu final : public FrameGpu {
 public:
  static constexpr const char* kErrorDomain = "test-gpu";
  static constexpr std::int64_t kErrorCode = 7;

  explicit StandinFrameGpu(gpu_standin::Device& device) : device_(device) {}

  // The engine frame as the stand-in's command buffer, committed.
  gpu_standin::CommandBuffer renderCommandBuffer(const PluginLibrary& plugin, void* texture,
                                                 std::span<const std::uint8_t> pixels,
                                                 void* submission, Completion completion);

  void* registry() override;
  void* newTexture(std::uint32_t width, std::uint32_t height,
                   std::uint32_t pixelFormat = kBGRA8sRGB) override;
  std::unique_ptr<EngineFrame> render(const PluginLibrary& plugin, void* texture,
                                      std::span<const std::uint8_t> pixels, void* submission,
                                      Completion completion) override;
  void drain(const PluginLibrary& plugin) override;
  std::string failureLogLine() const override;

 private:
  gpu_standin::Device& device_;
  std::vector<gpu_standin::Texture> textures_;
};

}  // namespace test
