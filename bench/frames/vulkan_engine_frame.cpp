/*
 * Puts timing wrappers between the loaded plug-in and the engine's Vulkan functions, and drives
 * engine, frames and sessions around them. The registry hands out a copy of the engine's interface
 * whose instance entry leads, lookup by lookup, to `timedWait`, which logs each wait and runs a
 * pending baseline copy. Benchmark calls and waits meet in one process-wide `Timing`, under its
 * mutex. `VulkanEngine` must set the device and fill the interface copy before it loads the
 * plug-in; sessions then share that one engine.
 */
#include "vulkan_engine_frame.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "gpu/vulkan/copy_commands.h"
#include "kobal/engine_vulkan_abi.h"
#include "vulkan_engine/engine_interfaces.h"

namespace bench {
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
  // These three are set outside the mutex: each is stored before the wrapper that calls through it
  // is handed out.
  PFN_vkGetInstanceProcAddr engineGetInstanceProcAddr = nullptr;
  PFN_vkGetDeviceProcAddr engineGetDeviceProcAddr = nullptr;
  PFN_vkWaitSemaphores engineWait = nullptr;
};

Timing& timing() {
  static Timing state;
  return state;
}

// The engine's wait runs before the lock is taken, so `copyOnCompletion` and `takeWaits` aren't
// held up for as long as a wait blocks.
VKAPI_ATTR VkResult VKAPI_CALL timedWait(VkDevice device, const VkSemaphoreWaitInfo* info,
                                         std::uint64_t timeout) {
  const std::int64_t entered = nowNs();
  const VkResult result = timing().engineWait(device, info, timeout);
  std::lock_guard guard(timing().mutex);
  BaselineCopy& baseline = timing().baseline;
  // A copy armed for frame 7 stays armed through a wait for 6 or a timeout, and runs on a
  // successful wait for 7 or 8. Only the first semaphore's value is compared.
  if (result == VK_SUCCESS && baseline.frameNumber != 0 &&
      info->pValues[0] >= baseline.frameNumber) {
    const std::int64_t start = nowNs();
    std::memcpy(baseline.target, baseline.source, baseline.bytes);
    *baseline.elapsedNs = nowNs() - start;
    // Back to frame number 0, so that later waits, whose values also pass the comparison, don't
    // copy again.
    baseline = BaselineCopy{};
  }
  // Growing the vector here keeps a reallocation ahead of the clock reading in the next line, not
  // after it.
  timing().waits.reserve(timing().waits.size() + 1);
  timing().waits.push_back({entered, nowNs(), info->pValues[0], result});
  return result;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL timedGetDeviceProcAddr(VkDevice device, const char* name) {
  // Only this exact name is replaced; other names get the engine's own function. There is one slot
  // for the real wait, so a later lookup overwrites it.
  if (std::strcmp(name, "vkWaitSemaphores") == 0) {
    timing().engineWait =
        reinterpret_cast<PFN_vkWaitSemaphores>(timing().engineGetDeviceProcAddr(device, name));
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
  // The real entry is saved before it is overwritten in `out`; otherwise the wrapper would have
  // nothing to forward to.
  timing().engineGetInstanceProcAddr = out->getInstanceProcAddr;
  out->getInstanceProcAddr = timedGetInstanceProcAddr;
}

KobalEngineVulkan timedVulkan;

void* timedGetInterface(const void* identifier) {
  static constexpr unsigned char kVulkanID[16] = KOBAL_ENGINE_VULKAN_ID_BYTES;
  // All 16 identifier bytes must match; any other interface is answered with null.
  return std::memcmp(identifier, kVulkanID, sizeof kVulkanID) == 0 ? &timedVulkan : nullptr;
}

KobalEngineRegistry timedRegistry = {timedGetInterface};

}  // namespace

VulkanEngine& VulkanEngine::get() {
  static VulkanEngine engine;
  return engine;
}

// `device_` is declared before `cycle_`, so it exists when the cycle is built on it.
VulkanEngine::VulkanEngine() : plugin_(openPlugin()), cycle_(device_) {
  vulkan_engine::engine::setDevice(&device_);
  timedVulkan = *vulkan_engine::engine::vulkan();
  timedVulkan.instance = timedInstance;
  plugin_.load(&timedRegistry);
}

// Frames still in flight finish before the plug-in's code is unloaded, and the device is withdrawn
// last.
VulkanEngine::~VulkanEngine() {
  plugin_.stop();
  cycle_.waitForAll();
  plugin_.unload();
  vulkan_engine::engine::setDevice(nullptr);
}

// Replaces a copy still pending. Both memory ranges and `elapsedNs` must stay valid until the copy
// has run, since only the pointers are kept.
void VulkanEngine::copyOnCompletion(std::uint64_t frameNumber, void* target, const void* source,
                                    std::size_t bytes, std::int64_t* elapsedNs) {
  std::lock_guard guard(timing().mutex);
  timing().baseline = BaselineCopy{frameNumber, target, source, bytes, elapsedNs};
}

std::vector<TimelineWait> VulkanEngine::takeWaits() {
  std::lock_guard guard(timing().mutex);
  return std::exchange(timing().waits, {});
}

BaselineStaging::BaselineStaging(const vulkan_engine::Device& device, VkDeviceSize size) {
  const KobalVulkanInstance instance = device.instance();
  functions_ = platform::gpu::vulkan::DeviceFunctions::load(
      instance.getInstanceProcAddr, instance.instance, instance.physicalDevice, instance.device);
  // Without functions `buffer_` stays null, so the one check below catches both failures.
  if (functions_) buffer_ = platform::gpu::vulkan::StagingBuffer::create(functions_, size);
  if (!buffer_) throw std::runtime_error("no staging buffer on the engine's device");
}

// Only records the copy: `data()` holds the image once the command buffer has been submitted and
// has finished.
void BaselineStaging::recordCopy(VkCommandBuffer commandBuffer, const KobalVulkanImage& image,
                                 std::uint32_t bytesPerRow) const {
  platform::gpu::vulkan::recordFrameCopy(*functions_, commandBuffer, image, buffer_->buffer(),
                                         image.width, image.height, bytesPerRow);
}

VulkanSession::VulkanSession(std::uint32_t width, std::uint32_t height)
    : engine_(VulkanEngine::get()) {
  vulkan_engine::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  texture_ = engine_.device().newTexture(descriptor);
  if (!test::configureShown(engine_.plugin(), directory_.path(), texture_.native())) {
    throw std::runtime_error("the plug-in refused the session");
  }
}

// Runs before the members are destroyed, so the texture outlives the frames that use it.
VulkanSession::~VulkanSession() {
  engine_.plugin().stop();
  engine_.cycle().waitForAll();
}

bool VulkanSession::beginFrame(int renderEvents,
                               const std::function<void(VkCommandBuffer)>& first) {
  engine_.cycle().begin();
  if (first) first(engine_.cycle().commandBuffer());
  bool granted = true;
  test::renderEventsWhileRecording(engine_.plugin(), engine_.cycle(), engine_.device(),
                                   renderEvents, [&] {
                                     void* submission = engine_.plugin().createSubmission(1, 1);
                                     // One refusal sticks: if the second of three is null, the
                                     // result is false even though the third is granted.
                                     granted = granted && submission != nullptr;
                                     return submission;
                                   });
  return granted;
}

}  // namespace bench
