// The image barriers that the engine records around its own copies.
#pragma once

#include <vulkan/vulkan.h>

namespace vulkan_engine::detail {

struct Access {
  VkPipelineStageFlags stages;
  VkAccessFlags access;
  VkImageLayout layout;
};

// Everything earlier or later on the queue, reads and writes alike: the scope of a
// texture's resting layout, since anything (a render event, too) may use it there.
inline Access restingAccess(VkImageLayout layout) {
  return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
          VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, layout};
}

inline void imageBarrier(VkCommandBuffer commandBuffer, VkImage image, const Access& from,
                         const Access& to) {
  const VkImageMemoryBarrier barrier{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                     .srcAccessMask = from.access,
                                     .dstAccessMask = to.access,
                                     .oldLayout = from.layout,
                                     .newLayout = to.layout,
                                     .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .image = image,
                                     .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
  vkCmdPipelineBarrier(commandBuffer, from.stages, to.stages, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
}

inline constexpr Access kTransferWrite{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
inline constexpr Access kTransferRead{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};

// Copies between a texture and a buffer of tightly packed rows.
inline VkBufferImageCopy wholeImage(std::uint32_t width, std::uint32_t height) {
  return {.bufferOffset = 0,
          .bufferRowLength = 0,
          .bufferImageHeight = 0,
          .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
          .imageOffset = {0, 0, 0},
          .imageExtent = {width, height, 1}};
}

}  // namespace vulkan_engine::detail
