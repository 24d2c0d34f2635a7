/*
 * Builds a host-readable buffer in a fixed order: create the VkBuffer, ask what memory it needs,
 * choose a memory type, allocate, bind, map. Handles are stored in the object as they are made, so
 * returning null part way lets the destructor release just what exists. Sharing ownership of the
 * function table keeps it alive until the destructor has used it.
 */
#include "gpu/vulkan/staging_buffer.h"

#include <optional>

namespace platform::gpu::vulkan {
namespace {

// Bit i of allowedTypes stands for memory type i: with 0b110, type 0 is skipped and type 1 tried
// first. The lowest index having at least the wanted flags wins; extra flags do not matter.
std::optional<std::uint32_t> findMemoryType(const VkPhysicalDeviceMemoryProperties& memory,
                                            std::uint32_t allowedTypes,
                                            VkMemoryPropertyFlags wanted) {
  for (std::uint32_t index = 0; index < memory.memoryTypeCount; ++index) {
    const bool allowed = (allowedTypes & (1u << index)) != 0;
    if (allowed && (memory.memoryTypes[index].propertyFlags & wanted) == wanted) return index;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<StagingBuffer> StagingBuffer::create(
    std::shared_ptr<const DeviceFunctions> functions, VkDeviceSize length) {
  // Each step that succeeds is undone by the destructor if a later one fails.
  std::unique_ptr<StagingBuffer> staging(new StagingBuffer(std::move(functions)));
  const DeviceFunctions& vk = *staging->functions_;

  VkBufferCreateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = length;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vk.createBuffer(vk.device, &bufferInfo, nullptr, &staging->buffer_) != VK_SUCCESS) {
    // The destructor destroys whatever is not null, so a failed call must leave null here.
    staging->buffer_ = VK_NULL_HANDLE;
    return nullptr;
  }

  VkMemoryRequirements requirements{};
  vk.getBufferMemoryRequirements(vk.device, staging->buffer_, &requirements);
  constexpr VkMemoryPropertyFlags kReadable =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  auto type = findMemoryType(vk.memory, requirements.memoryTypeBits,
                             kReadable | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
  // Cached memory is only a preference; host-visible and coherent memory is required.
  if (!type) type = findMemoryType(vk.memory, requirements.memoryTypeBits, kReadable);
  if (!type) return nullptr;

  VkMemoryAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // May exceed length, since the driver can round up.
  allocateInfo.allocationSize = requirements.size;
  allocateInfo.memoryTypeIndex = *type;
  if (vk.allocateMemory(vk.device, &allocateInfo, nullptr, &staging->memory_) != VK_SUCCESS) {
    staging->memory_ = VK_NULL_HANDLE;
    return nullptr;
  }
  if (vk.bindBufferMemory(vk.device, staging->buffer_, staging->memory_, 0) != VK_SUCCESS ||
      vk.mapMemory(vk.device, staging->memory_, 0, VK_WHOLE_SIZE, 0, &staging->contents_) !=
          VK_SUCCESS) {
    // Also reached when binding fails, before anything is mapped; null stops the destructor from
    // unmapping.
    staging->contents_ = nullptr;
    return nullptr;
  }
  return staging;
}

StagingBuffer::~StagingBuffer() {
  const DeviceFunctions& vk = *functions_;
  if (contents_ != nullptr) vk.unmapMemory(vk.device, memory_);
  if (buffer_ != VK_NULL_HANDLE) vk.destroyBuffer(vk.device, buffer_, nullptr);
  if (memory_ != VK_NULL_HANDLE) vk.freeMemory(vk.device, memory_, nullptr);
}

}  // namespace platform::gpu::vulkan
