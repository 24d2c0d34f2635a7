/*
 * Picks a physical device, builds the logical device with its queue, timeline semaphore and
 * command pool, and offers the switches that make the plug-in see failures. The DeviceState
 * constructor does the selection and creation in dependency order and throws at the first step
 * that fails; Device owns that state and registers it for fault handling while it lives. The fault
 * methods only write fields under the faults mutex, and the effect appears later, in the entry
 * points handed out by instance() or in FrameCycle::begin. Queue use is serialised by a separate
 * mutex.
 */
#include <algorithm>
#include <vector>

#include "driver_allocations.h"
#include "objects.h"
#include "result.h"

namespace vulkan_engine {
namespace {

constexpr std::uint32_t kLowestApiVersion = VK_API_VERSION_1_2;
constexpr std::uint32_t kWantedApiVersion = VK_API_VERSION_1_3;

// Hardware first: a discrete GPU, then an integrated one, then the rest; the CPU
// device last.
int preference(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 4;
    // A type not named here ranks 3, ahead of the CPU device's 4, so software rendering is chosen
    // only when nothing else qualifies.
    default: return 3;
  }
}

bool hasTimelineSemaphores(VkPhysicalDevice device) {
  VkPhysicalDeviceVulkan12Features features12{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  // The query follows pNext and fills features12 as well; that chained structure is the one read
  // afterwards.
  VkPhysicalDeviceFeatures2 features{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                                     .pNext = &features12};
  vkGetPhysicalDeviceFeatures2(device, &features);
  return features12.timelineSemaphore == VK_TRUE;
}

// A family whose queues can transfer: graphics and compute queues can too.
std::optional<std::uint32_t> transferFamily(VkPhysicalDevice device) {
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first family with any of the three bits wins, even if a later one is dedicated to
    // transfers. Graphics and compute count because Vulkan lets such families leave the transfer
    // bit unset.
    if ((families[i].queueFlags &
         (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT)) != 0 &&
        families[i].queueCount > 0) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

DeviceState::DeviceState(const DeviceOptions& options, std::uint32_t wantedApiVersion)
    : instance(options, wantedApiVersion) {
  std::uint32_t count = 0;
  VkResult counted;
  {
    // The block ends the guard's life right after the call, so allocations from the vector below
    // onwards are counted by the leak check again.
    [[maybe_unused]] const DriverAllocations driverInitialisation;
    counted = vkEnumeratePhysicalDevices(instance.get(), &count, nullptr);
  }
  check(counted, "enumerate devices");
  std::vector<VkPhysicalDevice> devices(count);
  check(vkEnumeratePhysicalDevices(instance.get(), &count, devices.data()), "enumerate devices");
  // -1 stands for no candidate yet; ranks start at 0.
  int best = -1;
  for (VkPhysicalDevice candidate : devices) {
    VkPhysicalDeviceProperties candidateProperties;
    vkGetPhysicalDeviceProperties(candidate, &candidateProperties);
    const std::optional<std::uint32_t> family = transferFamily(candidate);
    // The version is tested before the timeline feature, since the structure used for that query
    // exists only from Vulkan 1.2 on; the short circuit keeps older devices away from it.
    if (candidateProperties.apiVersion < kLowestApiVersion || !family ||
        !hasTimelineSemaphores(candidate)) {
      continue;
    }
    const int rank = preference(candidateProperties.deviceType);
    // Only a strictly lower rank replaces the choice, so among equals the first enumerated stays.
    // Devices ranked 4, 1, 1 in that order give the second one.
    if (best >= 0 && rank >= best) continue;
    best = rank;
    physicalDevice = candidate;
    properties = candidateProperties;
    queueFamily = *family;
  }
  if (physicalDevice == VK_NULL_HANDLE) {
    throw Error("vulkan: no device with Vulkan 1.2 and timeline semaphores",
                VK_ERROR_INCOMPATIBLE_DRIVER);
  }
  // The version in use is the lower of what the device offers and what was asked for: with 1.3
  // wanted, a 1.2 device gives 1.2 and a 1.4 device gives 1.3.
  apiVersion = std::min(properties.apiVersion, wantedApiVersion);
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

  const float priority = 1.0f;
  const VkDeviceQueueCreateInfo queueInfo{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                          .queueFamilyIndex = queueFamily,
                                          .queueCount = 1,
                                          .pQueuePriorities = &priority};
  // Support was checked during selection, but a feature can be used only if it is also enabled
  // when the device is created.
  VkPhysicalDeviceVulkan12Features features12{
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
      .timelineSemaphore = VK_TRUE};
  const VkDeviceCreateInfo deviceInfo{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                      .pNext = &features12,
                                      .queueCreateInfoCount = 1,
                                      .pQueueCreateInfos = &queueInfo};
  VkDevice made = VK_NULL_HANDLE;
  check(vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &made), "create device");
  // Handed to its member at once, before the next check can throw; the semaphore and the pool
  // below are treated the same way.
  device = LogicalDevice(made);
  vkGetDeviceQueue(made, queueFamily, 0, &queue);

  const VkSemaphoreTypeCreateInfo timelineType{
      .sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
      .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE,
      .initialValue = 0};
  const VkSemaphoreCreateInfo semaphoreInfo{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
                                            .pNext = &timelineType};
  VkSemaphore semaphore = VK_NULL_HANDLE;
  check(vkCreateSemaphore(made, &semaphoreInfo, nullptr, &semaphore), "create timeline");
  timeline = Semaphore(made, semaphore);

  const VkCommandPoolCreateInfo poolInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                         .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                         .queueFamilyIndex = queueFamily};
  VkCommandPool pool = VK_NULL_HANDLE;
  check(vkCreateCommandPool(made, &poolInfo, nullptr, &pool), "create command pool");
  oneShotPool = CommandPool(made, pool);
}

}  // namespace detail

Device::Device(const DeviceOptions& options)
    : state_(std::make_unique<detail::DeviceState>(options, kWantedApiVersion)) {
  detail::registerFaults(*state_);
}

// The order matters: the device must be idle before retired objects are collected, and the state
// stays registered until that is done. The state itself is destroyed last, after this body, with
// the state_ member.
Device::~Device() {
  vkDeviceWaitIdle(state_->vkDevice());
  state_->collectRetired(true);
  detail::unregisterFaults(*state_);
}

KobalVulkanInstance Device::instance() const {
  return {.getInstanceProcAddr = detail::engineGetInstanceProcAddr,
          .instance = state_->instance.get(),
          .physicalDevice = state_->physicalDevice,
          .device = state_->vkDevice(),
          .queue = state_->queue,
          .queueFamilyIndex = state_->queueFamily,
          .apiVersion = state_->apiVersion};
}

std::string Device::description() const {
  return "Vulkan " + std::to_string(VK_API_VERSION_MAJOR(state_->apiVersion)) + "." +
         std::to_string(VK_API_VERSION_MINOR(state_->apiVersion)) + ", " +
         state_->properties.deviceName;
}

VkSemaphore Device::timeline() const { return state_->timeline.get(); }

void Device::waitIdle() {
  // Vulkan wants access to a queue serialised by the caller, and FrameCycle::submit takes the same
  // mutex. A submission from another thread therefore blocks until this wait is over.
  std::lock_guard guard(state_->queueMutex);
  detail::check(vkQueueWaitIdle(state_->queue), "wait for the queue");
}

void Device::failFrame(std::uint64_t frameNumber, VkResult result) {
  std::lock_guard guard(state_->faults.mutex);
  // A second call for the same frame replaces the result set before.
  state_->faults.failingFrames[frameNumber] = result;
}

void Device::loseDevice() {
  std::lock_guard guard(state_->faults.mutex);
  state_->faults.lost = true;
}

void Device::loseDeviceForGood() {
  // Both flags change under one lock, so no reader holding the mutex sees one without the other.
  // The second is what FrameCycle::begin tests.
  std::lock_guard guard(state_->faults.mutex);
  state_->faults.lost = true;
  state_->faults.lostToTheEngine = true;
}

void Device::refuseAllocationsAfter(std::uint64_t count) {
  std::lock_guard guard(state_->faults.mutex);
  // A count of 0 refuses from the very next allocation; a new call replaces what was left of the
  // old count.
  state_->faults.allocationsLeft = count;
}

void Device::acceptAllocations() {
  std::lock_guard guard(state_->faults.mutex);
  // Empty means no limit, which differs from 0.
  state_->faults.allocationsLeft.reset();
}

}  // namespace vulkan_engine
