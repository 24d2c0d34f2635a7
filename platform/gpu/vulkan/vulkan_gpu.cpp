#include "gpu/vulkan/vulkan_gpu.h"

#include <system_error>

#include "gpu/vulkan/completion_thread.h"
#include "gpu/vulkan/copy_commands.h"
#include "gpu/vulkan/device_functions.h"
#include "gpu/vulkan/image_texture.h"
#include "gpu/vulkan/staging_buffer.h"

namespace platform::gpu::vulkan {
namespace {

class VulkanDevice final : public Device {
 public:
  VulkanDevice(const KobalEngineVulkan& engine, std::shared_ptr<const DeviceFunctions> functions)
      : engine_(engine), functions_(std::move(functions)), completions_(functions_) {}

  std::unique_ptr<Texture> retainTexture(void* nativeHandle) override {
    return ImageTexture::retain(engine_, nativeHandle, functions_);
  }

  bool encodeCopy(const FrameCopy& copy, std::unique_ptr<CompletionHandler>& handler) override {
    KobalVulkanRecording recording{};
    // Returning here leaves the handler with the caller and nothing queued.
    if (engine_.recordingState(&recording) == 0) return false;
    // Queued before anything is recorded: a queue that cannot take the handler
    // leaves the engine's command buffer as it was.
    completions_.add(recording.timeline, recording.frameNumber, handler);
    // The casts are unchecked: the texture and buffer must both come from this backend.
    recordFrameCopy(*functions_, recording.commandBuffer,
                    static_cast<const ImageTexture&>(copy.source).image(),
                    static_cast<const StagingBuffer&>(copy.destination).buffer(), copy.width,
                    copy.height, copy.bytesPerRow);
    return true;
  }

  void shutDown() override { completions_.shutDown(); }

 private:
  // Held by reference, so the interface must outlive this object.
  const KobalEngineVulkan& engine_;
  std::shared_ptr<const DeviceFunctions> functions_;
  // Declared after functions_ because it is initialised from that member, and destroyed before it.
  CompletionThread completions_;
};

}  // namespace

std::unique_ptr<Device> open(void* vulkanInterface) {
  const auto& engine = *static_cast<const KobalEngineVulkan*>(vulkanInterface);
  KobalVulkanInstance instance{};
  engine.instance(&instance);
  // Timeline waits from the host are core from 1.2 on.
  if (instance.apiVersion < VK_API_VERSION_1_2) return nullptr;
  auto functions = DeviceFunctions::load(instance.getInstanceProcAddr, instance.instance,
                                         instance.physicalDevice, instance.device);
  if (!functions) return nullptr;
  try {
    return std::make_unique<VulkanDevice>(engine, std::move(functions));
  } catch (const std::system_error&) {
    return nullptr;  // no completion thread
  }
}

}  // namespace platform::gpu::vulkan
