// The render thread's frames on Vulkan. Each frame has a number, one more than the
// device's last (the first is 1), a primary command buffer and a staging buffer of its own:
// begin() starts recording, upload() records the copy of CPU pixels into a texture,
// a RecordingScope lets the engine Vulkan interface's recordingState answer the
// frame while render events run, and submit() ends the command buffer and submits it
// with the signal of the device's timeline semaphore to the frame's number.
//
// A command buffer and its staging buffer are used again only once the timeline has
// reached the number of the frame that last used them; so at most `framesInFlight`
// frames are unfinished at a time, and begin() waits for the oldest beyond that.
//
// One thread uses a cycle at a time, and a device has one cycle at a time; frame
// numbers go on from one cycle to the next. Destroying a cycle submits the frame
// begun, if any, and waits for every submitted frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "vulkan_engine/device.h"
#include "vulkan_engine/texture.h"

namespace vulkan_engine {

class FrameCycle {
 public:
  static constexpr std::size_t kDefaultFramesInFlight = 3;

  explicit FrameCycle(Device& device, std::size_t framesInFlight = kDefaultFramesInFlight);
  FrameCycle(const FrameCycle&) = delete;
  FrameCycle& operator=(const FrameCycle&) = delete;
  ~FrameCycle();

  // Starts the next frame; throws Error when a wait or a Vulkan call fails (the frame
  // is then not begun).
  void begin();
  // Records the copy of `pixels` (the texture's width * 4 bytes a row, rows tightly
  // packed, row 0 first) into `texture`, leaving it in its resting layout.
  void upload(const Texture& texture, std::span<const std::uint8_t> pixels);
  // Ends and submits the frame begun; throws Error when that fails. The frame's
  // number is then reached without its work, so the cycle goes on, and a wait for it
  // through the engine's getInstanceProcAddr answers the failure (Device::failFrame).
  void submit();

  // The frame begun, or being submitted last; 0 before the first.
  std::uint64_t frameNumber() const { return frameNumber_; }
  VkCommandBuffer commandBuffer() const;
  // Waits until every submitted frame has finished.
  void waitForAll();

 private:
  struct Slot;
  Slot& current() { return *slots_[frameNumber_ % slots_.size()]; }

  Device& device_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::uint64_t frameNumber_ = 0;
  std::uint64_t submitted_ = 0;
  bool recording_ = false;
};

// While it lives, on the thread that made it, the engine Vulkan interface's
// recordingState answers the cycle's current frame.
class RecordingScope {
 public:
  explicit RecordingScope(const FrameCycle& cycle, const Device& device);
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;
  ~RecordingScope();
};

}  // namespace vulkan_engine
