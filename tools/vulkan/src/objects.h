// The state behind Device and Texture, shared by the library's sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "handles.h"
#include "platform/unique_handle.h"
#include "vulkan_engine/device.h"
#include "vulkan_engine/texture.h"

namespace vulkan_engine::detail {

// How long the engine waits for its device: long enough for any real one; a device
// that takes longer is taken as hung.
constexpr std::uint64_t kWaitNanoseconds = 60'000'000'000;

// The instance, with the validation layer's messenger when it is on.
class Instance {
 public:
  Instance(const DeviceOptions& options, std::uint32_t apiVersion);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();
  VkInstance get() const { return instance_; }

 private:
  std::function<void(const ValidationMessage&)> onMessage_;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
};

struct LogicalDeviceTraits {
  using Handle = VkDevice;
  static constexpr VkDevice empty() noexcept { return VK_NULL_HANDLE; }
  static constexpr bool owns(VkDevice device) noexcept { return device != VK_NULL_HANDLE; }
  static void release(VkDevice device) noexcept { vkDestroyDevice(device, nullptr); }
};
using LogicalDevice = platform::UniqueHandle<LogicalDeviceTraits>;

// What the faults of Device change in the answers of the engine's getInstanceProcAddr.
struct Faults {
  std::mutex mutex;
  std::map<std::uint64_t, VkResult> failingFrames;  // guarded by mutex
  bool lost = false;                                // guarded by mutex
  bool lostToTheEngine = false;                     // guarded by mutex
  std::optional<std::uint64_t> allocationsLeft;     // guarded by mutex
};

// A buffer in host-visible, host-coherent memory, mapped for its whole life.
struct HostBuffer {
  Buffer buffer;
  Memory memory;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
};

struct TextureObject;

struct DeviceState {
  // Members in the order of their making; destroyed the other way round.
  Instance instance;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  std::uint32_t apiVersion = 0;
  std::uint32_t queueFamily = 0;
  LogicalDevice device;
  VkQueue queue = VK_NULL_HANDLE;
  std::mutex queueMutex;  // a queue takes one submission at a time
  Semaphore timeline;
  std::mutex oneShotMutex;
  CommandPool oneShotPool;  // guarded by oneShotMutex

  // The highest frame number begun and submitted; a texture whose last reference
  // goes is destroyed once the timeline reaches the frame begun then.
  std::atomic<std::uint64_t> lastBegun{0};
  std::atomic<std::uint64_t> lastSubmitted{0};
  std::mutex retiredMutex;
  std::vector<std::pair<std::uint64_t, TextureObject*>> retired;  // guarded

  Faults faults;

  DeviceState(const DeviceOptions& options, std::uint32_t wantedApiVersion);
  VkDevice vkDevice() const { return device.get(); }
  // Destroys the retired textures whose frame the timeline has reached (all of them
  // when `all`, once the device is idle). Also on release paths, so it never throws.
  void collectRetired(bool all = false) noexcept;
};

struct TextureObject {
  DeviceState* device;
  std::atomic<std::uint32_t> references{1};
  TextureDescriptor descriptor;
  VkFormat format;
  VkImageUsageFlags usage;
  VkImageLayout layout;
  Image image;
  Memory memory;
};

// The textures alive in this process, by native handle, for the engine interface's
// entries and Texture::retain.
bool describeLiveTexture(void* native, KobalVulkanImage* out);
bool retainLiveTexture(void* native);
void releaseLiveTexture(void* native);

// memory.cpp
std::optional<std::uint32_t> findMemoryType(const DeviceState& device, std::uint32_t typeBits,
                                            VkMemoryPropertyFlags required,
                                            VkMemoryPropertyFlags preferred = 0);
HostBuffer makeHostBuffer(DeviceState& device, VkDeviceSize size, VkBufferUsageFlags usage);

// one_shot.cpp: records `record` into a command buffer of its own, submits it and
// waits until it has finished.
void submitOnce(DeviceState& device, const std::function<void(VkCommandBuffer)>& record);

// faults.cpp: the engine's getInstanceProcAddr, and the devices it knows.
PFN_vkVoidFunction VKAPI_CALL engineGetInstanceProcAddr(VkInstance instance, const char* name);
void registerFaults(DeviceState& device);
void unregisterFaults(DeviceState& device);

}  // namespace vulkan_engine::detail
