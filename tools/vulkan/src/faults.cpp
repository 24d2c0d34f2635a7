// The engine's getInstanceProcAddr: the loader's answers, except for the few entries
// through which the faults of Device reach whoever asked (the plug-in): the timeline
// waits and counter queries, and memory allocation.
#include <cstring>
#include <mutex>
#include <vector>

#include "objects.h"

namespace vulkan_engine::detail {
namespace {

// Vulkan entries receive only a VkDevice handle, so this list leads from the handle back to the
// state that holds the faults and the timeline.
struct KnownDevices {
  std::mutex mutex;
  std::vector<DeviceState*> devices;  // guarded by mutex
};

KnownDevices& known() {
  static KnownDevices devices;
  return devices;
}

// Null means a device that is not registered; the entries below then pass the call through
// unchanged. The lock covers only the search, so the Device must outlive the use of the pointer
// returned.
DeviceState* find(VkDevice device) {
  std::lock_guard guard(known().mutex);
  for (DeviceState* state : known().devices) {
    if (state->vkDevice() == device) return state;
  }
  return nullptr;
}

// The answer for a timeline that has reached `reached`, the wait or query itself
// having succeeded.
VkResult answerFor(DeviceState& device, std::uint64_t reached) {
  std::lock_guard guard(device.faults.mutex);
  // Loss is tested first, so it overrides the failing frames and leaves them in place.
  if (device.faults.lost) return VK_ERROR_DEVICE_LOST;
  auto& failing = device.faults.failingFrames;
  // The lowest failing frame comes first. With faults on frames 5 and 8 and the timeline at 6,
  // frame 5's result is answered and frame 8's stays for later.
  if (failing.empty() || failing.begin()->first > reached) return VK_SUCCESS;
  const VkResult result = failing.begin()->second;
  // Each fault up to `reached` is dropped, not only the one answered: with faults on 5 and 6 and
  // the timeline at 7, frame 5's result is given once and frame 6's is never seen.
  failing.erase(failing.begin(), failing.upper_bound(reached));
  return result;
}

bool deviceLost(DeviceState& device) {
  std::lock_guard guard(device.faults.mutex);
  return device.faults.lost;
}

bool namesTimeline(const VkSemaphoreWaitInfo* info, VkSemaphore timeline) {
  for (std::uint32_t i = 0; info != nullptr && i < info->semaphoreCount; ++i) {
    if (info->pSemaphores[i] == timeline) return true;
  }
  return false;
}

VKAPI_ATTR VkResult VKAPI_CALL waitSemaphores(VkDevice device, const VkSemaphoreWaitInfo* info,
                                              std::uint64_t timeout) {
  // The real wait runs first, and its timeouts and errors are returned as they are; only a success
  // on the device's own timeline can be turned into a fault.
  const VkResult result = vkWaitSemaphores(device, info, timeout);
  DeviceState* state = find(device);
  if (result != VK_SUCCESS || state == nullptr || !namesTimeline(info, state->timeline.get())) {
    return result;
  }
  // The counter is read afresh because the wait does not tell how far the timeline is: it may have
  // passed the value waited for, or a wait for any of several semaphores may have ended through
  // another one.
  std::uint64_t reached = 0;
  const VkResult read = vkGetSemaphoreCounterValue(device, state->timeline.get(), &reached);
  return read != VK_SUCCESS ? read : answerFor(*state, reached);
}

VKAPI_ATTR VkResult VKAPI_CALL getSemaphoreCounterValue(VkDevice device, VkSemaphore semaphore,
                                                        std::uint64_t* value) {
  DeviceState* state = find(device);
  if (state != nullptr && semaphore == state->timeline.get() && deviceLost(*state)) {
    // Nothing the plug-in frees on this answer may still be in use on the device.
    const std::uint64_t submitted = state->lastSubmitted.load(std::memory_order_acquire);
    const VkSemaphoreWaitInfo wait{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                                   .semaphoreCount = 1,
                                   .pSemaphores = &semaphore,
                                   .pValues = &submitted};
    // This calls Vulkan itself, not waitSemaphores above, whose answer would be the loss even
    // after a successful wait. A timeout or a real error takes the place of the simulated loss,
    // and `value` is not written on this path.
    const VkResult waited = vkWaitSemaphores(device, &wait, kWaitNanoseconds);
    return waited != VK_SUCCESS ? waited : VK_ERROR_DEVICE_LOST;
  }
  const VkResult result = vkGetSemaphoreCounterValue(device, semaphore, value);
  // Other semaphores, and devices that are not registered, keep the real answer.
  if (result != VK_SUCCESS || state == nullptr || semaphore != state->timeline.get()) return result;
  return answerFor(*state, *value);
}

VKAPI_ATTR VkResult VKAPI_CALL allocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks* allocator,
                                              VkDeviceMemory* memory) {
  if (DeviceState* state = find(device)) {
    std::lock_guard guard(state->faults.mutex);
    std::optional<std::uint64_t>& left = state->faults.allocationsLeft;
    // The count is lowered before the real allocation, so one that then fails still uses it up.
    // With 1 left, this call passes and leaves 0, and the next is refused without reaching Vulkan.
    if (left && *left == 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    if (left) --*left;
  }
  return vkAllocateMemory(device, info, allocator, memory);
}

// The faulty entries by name, core and extension alike; null for every other name.
PFN_vkVoidFunction faultyEntry(const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
  // clang-format off
  static const Entry entries[] = {
      {"vkWaitSemaphores", reinterpret_cast<PFN_vkVoidFunction>(waitSemaphores)},
      {"vkWaitSemaphoresKHR", reinterpret_cast<PFN_vkVoidFunction>(waitSemaphores)},
      {"vkGetSemaphoreCounterValue", reinterpret_cast<PFN_vkVoidFunction>(getSemaphoreCounterValue)},
      {"vkGetSemaphoreCounterValueKHR",
       reinterpret_cast<PFN_vkVoidFunction>(getSemaphoreCounterValue)},
      {"vkAllocateMemory", reinterpret_cast<PFN_vkVoidFunction>(allocateMemory)},
  };
  // clang-format on
  for (const Entry& entry : entries) {
    // Names are compared whole, so an entry with another suffix is not replaced.
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL engineGetDeviceProcAddr(VkDevice device,
                                                                 const char* name) {
  const PFN_vkVoidFunction real = vkGetDeviceProcAddr(device, name);
  // The real lookup decides whether an entry exists: a KHR name that the device does not offer
  // stays null and is not replaced by a function here.
  if (real == nullptr || name == nullptr) return real;
  const PFN_vkVoidFunction faulty = faultyEntry(name);
  return faulty != nullptr ? faulty : real;
}

}  // namespace

PFN_vkVoidFunction VKAPI_CALL engineGetInstanceProcAddr(VkInstance instance, const char* name) {
  const PFN_vkVoidFunction real = vkGetInstanceProcAddr(instance, name);
  if (real == nullptr || name == nullptr) return real;
  // The lookup functions answer with themselves, so that a caller who fetches them by name and
  // goes on from there still gets the replaced entries.
  if (std::strcmp(name, "vkGetInstanceProcAddr") == 0) {
    return reinterpret_cast<PFN_vkVoidFunction>(engineGetInstanceProcAddr);
  }
  // Without this, entries looked up per device would come straight from the driver and bypass the
  // faults.
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
    return reinterpret_cast<PFN_vkVoidFunction>(engineGetDeviceProcAddr);
  }
  const PFN_vkVoidFunction faulty = faultyEntry(name);
  return faulty != nullptr ? faulty : real;
}

void registerFaults(DeviceState& device) {
  std::lock_guard guard(known().mutex);
  // The list keeps a plain pointer and owns nothing, so the state must stay at its address until
  // unregisterFaults has removed it.
  known().devices.push_back(&device);
}

void unregisterFaults(DeviceState& device) {
  std::lock_guard guard(known().mutex);
  // Removing a state that is not in the list does nothing.
  std::erase(known().devices, &device);
}

}  // namespace vulkan_engine::detail
