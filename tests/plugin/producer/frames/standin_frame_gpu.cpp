#include "standin_frame_gpu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu_standin/engine_interfaces.h"
#include "support/engine_harness.h"

namespace test {
namespace {

// Keeps the frame's command buffer so that a test can release a held completion after render() has
// returned.
class StandinFrame final : public EngineFrame {
 public:
  explicit StandinFrame(gpu_standin::CommandBuffer commandBuffer)
      : commandBuffer_(std::move(commandBuffer)) {}
  void releaseCompletion() override { commandBuffer_.releaseCompletion(); }

 private:
  gpu_standin::CommandBuffer commandBuffer_;
};

}  // namespace

gpu_standin::CommandBuffer StandinFrameGpu::renderCommandBuffer(
    const PluginLibrary& plugin, void* texture, std::span<const std::uint8_t> pixels,
    void* submission, Completion completion) {
  auto commandBuffer = device_.newCommandBuffer();
  // Copied because the draw may run after this call returns, while the span often points into a
  // caller's temporary, such as the result of filled().
  std::vector<std::uint8_t> drawn(pixels.begin(), pixels.end());
  commandBuffer.draw(gpu_standin::Texture::retain(static_cast<KobalGpuTexture*>(texture)),
                     [drawn = std::move(drawn)](const gpu_standin::Pixels& target) {
                       std::memcpy(target.data, drawn.data(),
                                   std::min(drawn.size(), target.rowBytes() * target.height));
                     });
  // heldFailed passes both this test and the next: the frame waits for its release and then ends
  // in error. Both are set before commit, after which the GPU may finish the frame at any time.
  if (completion == Completion::held || completion == Completion::heldFailed) {
    commandBuffer.holdCompletion();
  }
  if (completion == Completion::failed || completion == Completion::heldFailed) {
    commandBuffer.failWith(kErrorDomain, kErrorCode);
  }
  // Comes after the draw, so that what the plug-in encodes reads the new pixels, and before
  // commit, while the buffer can still take commands.
  renderEventWhileRecording(plugin, commandBuffer, submission);
  commandBuffer.commit();
  return commandBuffer;
}

void* StandinFrameGpu::registry() { return gpu_standin::engine::registry(); }

void* StandinFrameGpu::newTexture(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t pixelFormat) {
  gpu_standin::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.pixelFormat = pixelFormat;
  // textures_ keeps the texture alive for as long as this object exists; callers get only the
  // native handle and do not own it.
  textures_.push_back(device_.newTexture(descriptor));
  return textures_.back().native();
}

std::unique_ptr<EngineFrame> StandinFrameGpu::render(const PluginLibrary& plugin, void* texture,
                                                     std::span<const std::uint8_t> pixels,
                                                     void* submission, Completion completion) {
  return std::make_unique<StandinFrame>(
      renderCommandBuffer(plugin, texture, pixels, submission, completion));
}

void StandinFrameGpu::drain(const PluginLibrary&) { device_.drain(); }

std::string StandinFrameGpu::failureLogLine() const {
  // Gives "KobalFrames GPU completion: domain=test-gpu code=7" and a newline, built from the same
  // constants that failWith injects.
  return std::string("KobalFrames GPU completion: domain=") + kErrorDomain +
         " code=" + std::to_string(kErrorCode) + "\n";
}

}  // namespace test
