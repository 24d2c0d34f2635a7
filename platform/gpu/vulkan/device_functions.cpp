/*
 * Builds the table of Vulkan functions in two steps: the instance loader gives the device loader
 * and the memory query, and the device loader gives the rest. The table is returned complete or
 * not at all, so its users can call each entry without testing it.
 */
#include "gpu/vulkan/device_functions.h"

namespace platform::gpu::vulkan {
namespace {

// Vulkan hands every function out as PFN_vkVoidFunction, to be cast to its own type.
template <typename Function>
bool resolve(Function& out, PFN_vkVoidFunction found) {
  out = reinterpret_cast<Function>(found);
  return out != nullptr;
}

}  // namespace

std::shared_ptr<const DeviceFunctions> DeviceFunctions::load(
    PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance,
    VkPhysicalDevice physicalDevice, VkDevice device) {
  // The instance is not tested here, but both lookups below depend on it.
  if (getInstanceProcAddr == nullptr || device == VK_NULL_HANDLE) return nullptr;
  PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
  if (!resolve(getDeviceProcAddr, getInstanceProcAddr(instance, "vkGetDeviceProcAddr")) ||
      !resolve(getMemoryProperties,
               getInstanceProcAddr(instance, "vkGetPhysicalDeviceMemoryProperties"))) {
    return nullptr;
  }
  auto functions = std::make_shared<DeviceFunctions>();
  functions->device = device;
  // The memory types are read once and kept, so physicalDevice must be the one that the device was
  // created from.
  getMemoryProperties(physicalDevice, &functions->memory);
  auto fromDevice = [&](auto& out, const char* name) {
    return resolve(out, getDeviceProcAddr(device, name));
  };
  // The chain stops at the first name that resolves to null. One missing function is enough, for
  // instance vkWaitSemaphores, which is core only from Vulkan 1.2; the partly filled table is then
  // dropped.
  const bool complete =
      fromDevice(functions->createBuffer, "vkCreateBuffer") &&
      fromDevice(functions->destroyBuffer, "vkDestroyBuffer") &&
      fromDevice(functions->getBufferMemoryRequirements, "vkGetBufferMemoryRequirements") &&
      fromDevice(functions->allocateMemory, "vkAllocateMemory") &&
      fromDevice(functions->freeMemory, "vkFreeMemory") &&
      fromDevice(functions->bindBufferMemory, "vkBindBufferMemory") &&
      fromDevice(functions->mapMemory, "vkMapMemory") &&
      fromDevice(functions->unmapMemory, "vkUnmapMemory") &&
      fromDevice(functions->cmdPipelineBarrier, "vkCmdPipelineBarrier") &&
      fromDevice(functions->cmdCopyImageToBuffer, "vkCmdCopyImageToBuffer") &&
      fromDevice(functions->waitSemaphores, "vkWaitSemaphores");
  if (!complete) return nullptr;
  return functions;
}

}  // namespace platform::gpu::vulkan
