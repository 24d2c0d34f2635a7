// Owners of Vulkan objects: each destroys its object when it goes, with the device
// that made it.
#pragma once

#include <utility>

#include <vulkan/vulkan.h>

namespace vulkan_engine::detail {

// Holds one handle beside the device that made it, with the destroy function fixed at compile time
// as a template argument. A move leaves null in the source, and reset() skips null, so an object
// is destroyed once however often its owner is moved. The device has to outlive the owner, because
// reset() still calls into it.
template <typename Handle, void (*Destroy)(VkDevice, Handle, const VkAllocationCallbacks*)>
class DeviceObject {
 public:
  DeviceObject() = default;
  DeviceObject(VkDevice device, Handle handle) : device_(device), handle_(handle) {}
  DeviceObject(DeviceObject&& other) noexcept
      : device_(other.device_), handle_(std::exchange(other.handle_, VK_NULL_HANDLE)) {}
  DeviceObject& operator=(DeviceObject&& other) noexcept {
    // Without this test a self-move would destroy the object and be left holding null.
    if (this != &other) {
      reset();
      device_ = other.device_;
      handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
    }
    return *this;
  }
  DeviceObject(const DeviceObject&) = delete;
  DeviceObject& operator=(const DeviceObject&) = delete;
  ~DeviceObject() { reset(); }

  void reset() {
    if (handle_ != VK_NULL_HANDLE)
      Destroy(device_, std::exchange(handle_, VK_NULL_HANDLE), nullptr);
  }
  // Lends the handle; ownership stays here, so the caller must not destroy it.
  Handle get() const { return handle_; }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  Handle handle_ = VK_NULL_HANDLE;
};

// Freeing memory also unmaps it.
using Memory = DeviceObject<VkDeviceMemory, vkFreeMemory>;
using Image = DeviceObject<VkImage, vkDestroyImage>;
using Buffer = DeviceObject<VkBuffer, vkDestroyBuffer>;
using CommandPool = DeviceObject<VkCommandPool, vkDestroyCommandPool>;
using Semaphore = DeviceObject<VkSemaphore, vkDestroySemaphore>;
using Fence = DeviceObject<VkFence, vkDestroyFence>;

}  // namespace vulkan_engine::detail
