// The engine's Vulkan instance and device: Vulkan 1.2 or later with the
// timelineSemaphore feature on, one queue that can transfer, and the timeline
// semaphore that the frame cycle signals with each frame's number. A hardware device
// is preferred; on a machine without one the CPU device (Mesa's lavapipe) serves.
//
// With validation on, the Khronos validation layer is enabled and each of its
// warnings and errors goes to the callback (on whatever thread Vulkan reports it).
//
// Every object made on a device must be gone before the device is destroyed; the
// destructor waits for the device to be idle first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <vulkan/vulkan.h>

#include "kobal/engine_vulkan_abi.h"
#include "vulkan_engine/texture.h"

namespace vulkan_engine {

// A Vulkan call that failed, or a device that cannot be made; what() names which.
class Error : public std::runtime_error {
 public:
  Error(const std::string& what, VkResult result = VK_ERROR_UNKNOWN)
      : std::runtime_error(what), result_(result) {}
  VkResult result() const { return result_; }

 private:
  VkResult result_;
};

struct ValidationMessage {
  bool error;  // false: a warning
  std::string_view text;
};

struct DeviceOptions {
  bool validation = false;
  std::function<void(const ValidationMessage&)> onValidationMessage;
};

// True when the loader's own variables (VK_INSTANCE_LAYERS, VK_LOADER_LAYERS_ENABLE)
// turn the Khronos validation layer on for every program.
bool validationRequestedByEnvironment();

namespace detail {
struct DeviceState;
}

class Device {
 public:
  // Throws Error when no suitable device can be made (or the validation layer, when
  // asked for, is not installed).
  explicit Device(const DeviceOptions& options = {});
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  // What the engine Vulkan interface's `instance` entry answers; getInstanceProcAddr
  // is the engine's own, which serves the faults below.
  KobalVulkanInstance instance() const;
  // "Vulkan 1.3, llvmpipe (LLVM 15.0.6, 256 bits)": the API version in use and the
  // device's name.
  std::string description() const;
  VkSemaphore timeline() const;

  // Throws Error when the image or its memory cannot be made.
  Texture newTexture(const TextureDescriptor& descriptor);
  // The texture's pixels, width * 4 bytes a row, rows tightly packed, row 0 first;
  // copied on the device after all work submitted before (waits for it).
  std::vector<std::uint8_t> readPixels(const Texture& texture);
  // Waits until the device has finished all work submitted to it.
  void waitIdle();

  // Faults, seen only through the engine's getInstanceProcAddr (the plug-in's view);
  // the engine's own calls are not affected (but by loseDeviceForGood). The device's
  // work still runs to its end, so a wait answers only once the work it waits for has
  // finished; only the answer changes.
  //
  // The first timeline wait or counter query that sees frame `frameNumber` finished
  // answers `result` instead of VK_SUCCESS.
  void failFrame(std::uint64_t frameNumber, VkResult result = VK_ERROR_DEVICE_LOST);
  // From now on every timeline wait and counter query answers VK_ERROR_DEVICE_LOST,
  // a counter query once all submitted frames have finished.
  void loseDevice();
  // As loseDevice, and the engine's own frames fail too: from now on FrameCycle::begin
  // throws Error with VK_ERROR_DEVICE_LOST, as with a device lost for good.
  void loseDeviceForGood();
  // After `count` more allocations, vkAllocateMemory answers
  // VK_ERROR_OUT_OF_DEVICE_MEMORY.
  void refuseAllocationsAfter(std::uint64_t count);
  void acceptAllocations();

  detail::DeviceState& state() const { return *state_; }

 private:
  std::unique_ptr<detail::DeviceState> state_;
};

}  // namespace vulkan_engine
