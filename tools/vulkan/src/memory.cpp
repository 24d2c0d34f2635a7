/*
 * Picks memory types and builds the mapped buffers through which the CPU and the device exchange
 * pixels. makeHostBuffer() hands each Vulkan object to its owner in `made` as soon as it exists,
 * so a throw at a later step frees what came before.
 */
#include "objects.h"
#include "result.h"

namespace vulkan_engine::detail {

std::optional<std::uint32_t> findMemoryType(const DeviceState& device, std::uint32_t typeBits,
                                            VkMemoryPropertyFlags required,
                                            VkMemoryPropertyFlags preferred) {
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < device.memoryProperties.memoryTypeCount; ++i) {
    const VkMemoryPropertyFlags flags = device.memoryProperties.memoryTypes[i].propertyFlags;
    // Bit i of `typeBits` stands for memory type i, and the required flags must all be present.
    if ((typeBits & (1u << i)) == 0 || (flags & required) != required) continue;
    // A type with the preferred flags too wins at once; otherwise the first usable one is kept. If
    // types 1 and 2 are usable and only 2 has the preferred flags, the answer is 2; if neither has
    // them, it is 1. With `preferred` 0, the first usable type is returned.
    if ((flags & preferred) == preferred) return i;
    if (!found) found = i;
  }
  return found;
}

HostBuffer makeHostBuffer(DeviceState& device, VkDeviceSize size, VkBufferUsageFlags usage) {
  const VkDevice vk = device.vkDevice();
  HostBuffer made;
  const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                .size = size,
                                .usage = usage,
                                .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
  VkBuffer buffer = VK_NULL_HANDLE;
  check(vkCreateBuffer(vk, &info, nullptr, &buffer), "create a buffer");
  made.buffer = Buffer(vk, buffer);
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(vk, buffer, &requirements);
  const std::optional<std::uint32_t> type =
      findMemoryType(device, requirements.memoryTypeBits,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) throw Error("vulkan: no host-visible, host-coherent memory");
  // The size comes from the requirements, which may exceed the `size` asked for because of
  // alignment; HostBuffer::size keeps the requested one.
  const VkMemoryAllocateInfo allocation{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                        .allocationSize = requirements.size,
                                        .memoryTypeIndex = *type};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  check(vkAllocateMemory(vk, &allocation, nullptr, &memory), "allocate buffer memory");
  made.memory = Memory(vk, memory);
  check(vkBindBufferMemory(vk, buffer, memory, 0), "bind buffer memory");
  check(vkMapMemory(vk, memory, 0, VK_WHOLE_SIZE, 0, &made.mapped), "map buffer memory");
  made.size = size;
  return made;
}

}  // namespace vulkan_engine::detail
