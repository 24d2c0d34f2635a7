/*
 * Records a copy of an image into a buffer as three commands: a barrier, the copy, and a second
 * barrier. The first barrier moves the image into a layout that can be copied from, and the last
 * one restores the layout the image came with. Nothing is submitted or waited for here, so the
 * buffer holds the pixels only after the command buffer has run.
 */
#include "gpu/vulkan/copy_commands.h"

namespace platform::gpu::vulkan {
namespace {

constexpr std::uint32_t kBytesPerTexel = 4;

// Covers the colour aspect of mip level 0 and array layer 0 only, matching the region copied
// below. Both queue families are ignored because the image stays with the same queue family.
VkImageMemoryBarrier layoutChange(VkImage image, VkImageLayout from, VkImageLayout to,
                                  VkAccessFlags sourceAccess, VkAccessFlags destinationAccess) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return barrier;
}

}  // namespace

void recordFrameCopy(const DeviceFunctions& vk, VkCommandBuffer commandBuffer,
                     const KobalVulkanImage& image, VkBuffer destination, std::uint32_t width,
                     std::uint32_t height, std::uint64_t bytesPerRow) {
  const VkImageMemoryBarrier toSource =
      layoutChange(image.image, image.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  vk.cmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                        VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toSource);

  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  // Vulkan counts the row length in texels, not bytes. With bytesPerRow 4096 this is 1024, so an
  // image 1000 wide leaves 24 unused texels per row. bytesPerRow must be a multiple of 4 and cover
  // at least width texels.
  region.bufferRowLength = static_cast<std::uint32_t>(bytesPerRow / kBytesPerTexel);
  region.bufferImageHeight = 0;  // rows follow each other
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {0, 0, 0};
  region.imageExtent = {width, height, 1};
  vk.cmdCopyImageToBuffer(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          destination, 1, &region);

  // The engine's later commands, reads and writes alike, wait for the layout to be
  // its own again; the copy's read needs no more than that order.
  const VkImageMemoryBarrier back =
      layoutChange(image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.layout, 0,
                   VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
  // Waiting for the frame's semaphore does not by itself make the copied bytes visible to mapped
  // reads on the CPU; this barrier to the host stage does.
  VkBufferMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = destination;
  toHost.offset = 0;
  toHost.size = VK_WHOLE_SIZE;
  vk.cmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                        nullptr, 1, &toHost, 1, &back);
}

}  // namespace platform::gpu::vulkan
