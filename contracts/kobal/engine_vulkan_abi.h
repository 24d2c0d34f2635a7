/* The engine Vulkan interface: what an engine that renders with Vulkan answers in its
 * interface registry (kobal/engine_abi.h), so that the plug-in can copy frames out of
 * the engine's images on the engine's own device. An engine that does not render
 * with Vulkan answers null for this identifier. Shared by the plug-in and by the
 * engine that loads it. */
#ifndef KOBAL_ENGINE_VULKAN_ABI_H
#define KOBAL_ENGINE_VULKAN_ABI_H

#include <stdint.h>
#include <vulkan/vulkan.h>

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
#define KOBAL_ENGINE_VULKAN_ID_BYTES                                                  \
  {0x77, 0x4A, 0xB5, 0xE1, 0x4E, 0x75, 0xF1, 0xA4,                                   \
   0x46, 0xFF, 0x90, 0x55, 0x17, 0xD1, 0x33, 0xD8}
/* clang-format on */

/* The engine's instance and device. The device was made with Vulkan 1.2 or later and
 * its timelineSemaphore feature enabled. */
typedef struct KobalVulkanInstance {
  PFN_vkGetInstanceProcAddr getInstanceProcAddr;
  VkInstance instance;
  VkPhysicalDevice physicalDevice;
  VkDevice device;
  VkQueue queue;
  uint32_t queueFamilyIndex;
  uint32_t apiVersion;
} KobalVulkanInstance;

/* One of the engine's textures as an image. `layout` is the layout the image is in
 * whenever a render event runs, and the one it must be left in. */
typedef struct KobalVulkanImage {
  VkImage image;
  VkFormat format;
  VkImageType type;
  uint32_t width;
  uint32_t height;
  VkSampleCountFlagBits samples;
  VkImageUsageFlags usage;
  VkImageLayout layout;
} KobalVulkanImage;

/* The frame being recorded, inside a render event on the render thread. The command
 * buffer is primary, recording and outside any render pass; the engine submits it
 * after the frame's render events and signals `timeline` (whose value only grows) to
 * `frameNumber` when its work has finished. */
typedef struct KobalVulkanRecording {
  VkCommandBuffer commandBuffer;
  uint64_t frameNumber;
  VkSemaphore timeline;
} KobalVulkanRecording;

typedef struct KobalEngineVulkan {
  void (*instance)(KobalVulkanInstance* out);
  /* nonzero on success; 0 for a handle that is not one of the engine's textures */
  int (*describeTexture)(void* texture, KobalVulkanImage* out);
  /* the engine keeps the image alive while references remain */
  void (*retainTexture)(void* texture);
  void (*releaseTexture)(void* texture);
  /* 0 when the engine is not recording */
  int (*recordingState)(KobalVulkanRecording* out);
} KobalEngineVulkan;

#ifdef __cplusplus
}
#endif

#endif
