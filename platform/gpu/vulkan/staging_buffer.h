// A staging buffer: a VkBuffer the GPU copies frames into (transfer destination),
// bound to memory of its own that is host-visible and host-coherent, host-cached
// where the device has such memory since the CPU reads it, and mapped for the
// buffer's whole life.
#pragma once

#include <memory>

#include <vulkan/vulkan.h>

#include "gpu/vulkan/device_functions.h"
#include "platform/gpu.h"

namespace platform::gpu::vulkan {

class StagingBuffer final : public Buffer {
 public:
  // Null when the buffer, its memory or the mapping cannot be made.
  static std::unique_ptr<StagingBuffer> create(std::shared_ptr<const DeviceFunctions> functions,
                                               VkDeviceSize length);
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;
  ~StagingBuffer() override;

  void* contents() const override { return contents_; }
  VkBuffer buffer() const { return buffer_; }

 private:
  explicit StagingBuffer(std::shared_ptr<const DeviceFunctions> functions)
      : functions_(std::move(functions)) {}

  std::shared_ptr<const DeviceFunctions> functions_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  void* contents_ = nullptr;
};

}  // namespace platform::gpu::vulkan
