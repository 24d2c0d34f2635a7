// The frame copy as commands in the engine's command buffer, outside any render
// pass: the image from the engine's layout to transfer-source after all earlier
// commands and their writes (so it chains with whatever barrier the engine recorded
// last), the copy into the staging buffer with rows bytesPerRow apart, the image
// back to the engine's layout, and the transfer's write made visible to the host.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu/vulkan/device_functions.h"
#include "kobal/engine_vulkan_abi.h"

namespace platform::gpu::vulkan {

void recordFrameCopy(const DeviceFunctions& vk, VkCommandBuffer commandBuffer,
                     const KobalVulkanImage& image, VkBuffer destination, std::uint32_t width,
                     std::uint32_t height, std::uint64_t bytesPerRow);

}  // namespace platform::gpu::vulkan
