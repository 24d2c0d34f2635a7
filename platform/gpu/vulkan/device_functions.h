// The Vulkan functions the backend calls, loaded once from the engine's
// vkGetInstanceProcAddr and the device's vkGetDeviceProcAddr, with the device they
// belong to and its memory types. Shared by every object that calls them, so that it
// outlives the last of those.
#pragma once

#include <memory>

#include <vulkan/vulkan.h>

namespace platform::gpu::vulkan {

struct DeviceFunctions {
  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};

  PFN_vkCreateBuffer createBuffer = nullptr;
  PFN_vkDestroyBuffer destroyBuffer = nullptr;
  PFN_vkGetBufferMemoryRequirements getBufferMemoryRequirements = nullptr;
  PFN_vkAllocateMemory allocateMemory = nullptr;
  PFN_vkFreeMemory freeMemory = nullptr;
  PFN_vkBindBufferMemory bindBufferMemory = nullptr;
  PFN_vkMapMemory mapMemory = nullptr;
  PFN_vkUnmapMemory unmapMemory = nullptr;
  PFN_vkCmdPipelineBarrier cmdPipelineBarrier = nullptr;
  PFN_vkCmdCopyImageToBuffer cmdCopyImageToBuffer = nullptr;
  PFN_vkWaitSemaphores waitSemaphores = nullptr;

  // Null when any of them is missing.
  static std::shared_ptr<const DeviceFunctions> load(PFN_vkGetInstanceProcAddr getInstanceProcAddr,
                                                     VkInstance instance,
                                                     VkPhysicalDevice physicalDevice,
                                                     VkDevice device);
};

}  // namespace platform::gpu::vulkan
