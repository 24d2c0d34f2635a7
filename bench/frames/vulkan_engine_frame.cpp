#include "vulkan_engine_frame.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kobal/engine_vulkan_abi.h"
#include "vulkan_engine/engine_interfaces.h"

namespace kobal::bench {
namespace {

// The engine's C entries take no context: the timing sits in process-wide state.
struct BaselineCopy {
  std::uint64_t frameNumber = 0;  // 0: none armed
  void* target = nullptr;
  const void* source = nullptr;
  std::size_t bytes = 0;
  std::int64_t* elapsedNs = nullptr;
};

struct Timing {
  std::mutex mutex;
  std::vector<TimelineWait> waits;  // guarded by mutex
  BaselineCopy baseline;            // guarded by mutex
  PFN_vkGetInstanceProcAddr engineGetInstanceProcAddr = nullptr;
  PFN_vkGetDeviceProcAddr engineGetDeviceProcAddr = nullptr;
  PFN_vkWaitSemaphores engineWait = nullptr;
};

Timing& timing() {
  static Timing state;
  return state;
}

VKAPI_ATTR VkResult VKAPI_CALL timedWait(VkDevice device, const VkSemaphoreWaitInfo* info,
                                         std::uint64_t timeout) {
  const std::int64_t entered = nowNs();
  const VkResult result = timing().engineWait(device, info, timeout);
  std::lock_guard guard(timing().mutex);
  BaselineCopy& baseline = timing().baseline;
  if (result == VK_SUCCESS && baseline.frameNumber != 0 &&
      info->pValues[0] >= baseline.frameNumber) {
    const std::int64_t start = nowNs();
    std::memcpy(baseline.target, baseline.source, baseline.bytes);
    *baseline.elapsedNs = nowNs() - start;
    baseline = BaselineCopy{};
  }
  timing().waits.reserve(timing().waits.size() + 1);
  timing().waits.push_back({entered, nowNs(), info->pValues[0], result});
  return result;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL timedGetDeviceProcAddr(VkDevice device, const char* name) {
  if (std::strcmp(name, "vkWaitSemaphores") == 0) {
    timing().engineWait = reinterpret_cast<PFN_vkWaitSemaphores>(
        timing().engineGetDeviceProcAddr(device, name));
    return reinterpret_cast<PFN_vkVoidFunction>(timedWait);
  }
  return timing().engineGetDeviceProcAddr(device, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL timedGetInstanceProcAddr(VkInstance instance,
                                                                  const char* name) {
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
    timing().engineGetDeviceProcAddr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
        timing().engineGetInstanceProcAddr(instance, name));
    return reinterpret_cast<PFN_vkVoidFunction>(timedGetDeviceProcAddr);
  }
  return timing().engineGetInstanceProcAddr(instance, name);
}

// The engine's Vulkan interface, its instance entry handing out the timed table.
void timedInstance(KobalVulkanInstance* out) {
  vulkan_engine::engine::vulkan()->instance(out);
  timing().engineGetInstanceProcAddr = out->getInstanceProcAddr;
  out->getInstanceProcAddr = timedGetInstanceProcAddr;
}

KobalEngineVulkan timedVulkan;

void* timedGetInterface(const void* identifier) {
  static constexpr unsigned char kVulkanID[16] = KOBAL_ENGINE_VULKAN_ID_BYTES;
  return std::memcmp(identifier, kVulkanID, sizeof kVulkanID) == 0 ? &timedVulkan : nullptr;
}

KobalEngineRegistry timedRegistry = {timedGetInterface};

void check(VkResult result, const char* what) {
  if (result != VK_SUCCESS) throw std::runtime_error(what);
}

}  // namespace

VulkanEngine& VulkanEngine::get() {
  static VulkanEngine engine;
  return engine;
}

VulkanEngine::VulkanEngine() : plugin_(openPlugin()), cycle_(device_) {
  vulkan_engine::engine::setDevice(&device_);
  timedVulkan = *vulkan_engine::engine::vulkan();
  timedVulkan.instance = timedInstance;
  plugin_.load(&timedRegistry);
}

VulkanEngine::~VulkanEngine() {
  plugin_.stop();
  cycle_.waitForAll();
  plugin_.unload();
  vulkan_engine::engine::setDevice(nullptr);
}

void VulkanEngine::copyOnCompletion(std::uint64_t frameNumber, void* target, const void* source,
                                    std::size_t bytes, std::int64_t* elapsedNs) {
  std::lock_guard guard(timing().mutex);
  timing().baseline = BaselineCopy{frameNumber, target, source, bytes, elapsedNs};
}

std::vector<TimelineWait> VulkanEngine::takeWaits() {
  std::lock_guard guard(timing().mutex);
  return std::exchange(timing().waits, {});
}

HostVisibleBuffer::HostVisibleBuffer(vulkan_engine::Device& device, VkDeviceSize size)
    : device_(device.instance().device) {
  VkBufferCreateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = size;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  check(vkCreateBuffer(device_, &bufferInfo, nullptr, &buffer_), "create a buffer");
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device_, buffer_, &requirements);
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(device.instance().physicalDevice, &memory);
  const VkMemoryPropertyFlags readable =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  std::uint32_t chosen = memory.memoryTypeCount;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if ((requirements.memoryTypeBits & (1u << i)) == 0 || (flags & readable) != readable) continue;
    if (chosen == memory.memoryTypeCount || (flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0) {
      chosen = i;
    }
  }
  if (chosen == memory.memoryTypeCount) throw std::runtime_error("no host-visible memory");
  VkMemoryAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocateInfo.allocationSize = requirements.size;
  allocateInfo.memoryTypeIndex = chosen;
  check(vkAllocateMemory(device_, &allocateInfo, nullptr, &memory_), "allocate memory");
  check(vkBindBufferMemory(device_, buffer_, memory_, 0), "bind memory");
  check(vkMapMemory(device_, memory_, 0, VK_WHOLE_SIZE, 0, &mapped_), "map memory");
}

HostVisibleBuffer::~HostVisibleBuffer() {
  if (mapped_ != nullptr) vkUnmapMemory(device_, memory_);
  vkDestroyBuffer(device_, buffer_, nullptr);
  vkFreeMemory(device_, memory_, nullptr);
}

void HostVisibleBuffer::recordCopy(VkCommandBuffer commandBuffer, const KobalVulkanImage& image,
                                   std::uint32_t bytesPerRow) const {
  VkImageMemoryBarrier layout{};
  layout.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  layout.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  layout.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  layout.oldLayout = image.layout;
  layout.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  layout.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  layout.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  layout.image = image.image;
  layout.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &layout);
  VkBufferImageCopy region{};
  region.bufferRowLength = bytesPerRow / 4;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {image.width, image.height, 1};
  vkCmdCopyImageToBuffer(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer_,
                         1, &region);
  std::swap(layout.oldLayout, layout.newLayout);
  layout.srcAccessMask = 0;
  layout.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  VkBufferMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = buffer_;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                       nullptr, 1, &toHost, 1, &layout);
}

VulkanSession::VulkanSession(std::uint32_t width, std::uint32_t height)
    : engine_(VulkanEngine::get()) {
  vulkan_engine::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  texture_ = engine_.device().newTexture(descriptor);
  if (!engine_.plugin().configure(directory_.path().c_str(), texture_.native(), "bench", "bench",
                                  0)) {
    throw std::runtime_error("the plug-in refused the session");
  }
  engine_.plugin().setPresentation(1, 1, 1);
}

VulkanSession::~VulkanSession() {
  engine_.plugin().stop();
  engine_.cycle().waitForAll();
}

bool VulkanSession::beginFrame(int renderEvents) {
  engine_.cycle().begin();
  const vulkan_engine::RecordingScope recording(engine_.cycle(), engine_.device());
  bool granted = true;
  for (int i = 0; i < renderEvents; ++i) {
    void* submission = engine_.plugin().createSubmission(1, 1);
    granted = granted && submission != nullptr;
    engine_.plugin().getRenderEvent()(0, submission);
  }
  return granted;
}

}  // namespace kobal::bench
