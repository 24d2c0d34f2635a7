/*
 * Runs numbered frames over a fixed ring of slots, with the device's timeline semaphore telling
 * when a slot may be used again. begin() takes the next number from the device, waits for the
 * slot's previous frame, and starts recording; upload() adds copies to that command buffer;
 * submit() sends it off to signal the number. The calls have to come in that order, since upload()
 * and submit() find their slot through the current frame number. The last begun and last submitted
 * numbers are also kept in the device state, which is how numbering survives from one cycle to the
 * next.
 */
#include "vulkan_engine/frame_cycle.h"

#include <cstring>

#include "barriers.h"
#include "objects.h"
#include "result.h"

namespace vulkan_engine {

// One command buffer with the staging buffer for its uploads, and the frame that used
// them last.
struct FrameCycle::Slot {
  detail::CommandPool pool;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;  // freed with the pool
  detail::HostBuffer staging;
  // 0 until the slot is first used, which makes the wait in begin() return at once.
  std::uint64_t frameNumber = 0;
};

namespace {

// Calls Vulkan directly and not through the engine's getInstanceProcAddr, so faults injected for
// the plug-in do not show up here.
void waitForFrame(detail::DeviceState& device, std::uint64_t frameNumber) {
  if (frameNumber == 0) return;
  const VkSemaphore timeline = device.timeline.get();
  const VkSemaphoreWaitInfo wait{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                                 .semaphoreCount = 1,
                                 .pSemaphores = &timeline,
                                 .pValues = &frameNumber};
  detail::check(vkWaitSemaphores(device.vkDevice(), &wait, detail::kWaitNanoseconds),
                "wait for a frame");
}

}  // namespace

// Each slot has a pool of its own because begin() resets a whole pool; a shared one would take
// back command buffers of frames still running. At least one slot is needed, as the slot index is
// a remainder by their number.
FrameCycle::FrameCycle(Device& device, std::size_t framesInFlight) : device_(device) {
  detail::DeviceState& state = device.state();
  const VkDevice vk = state.vkDevice();
  for (std::size_t i = 0; i < framesInFlight; ++i) {
    auto slot = std::make_unique<Slot>();
    const VkCommandPoolCreateInfo poolInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                           .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                           .queueFamilyIndex = state.queueFamily};
    VkCommandPool pool = VK_NULL_HANDLE;
    detail::check(vkCreateCommandPool(vk, &poolInfo, nullptr, &pool), "create command pool");
    slot->pool = detail::CommandPool(vk, pool);
    const VkCommandBufferAllocateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                           .commandPool = pool,
                                           .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                           .commandBufferCount = 1};
    detail::check(vkAllocateCommandBuffers(vk, &info, &slot->commandBuffer),
                  "allocate a command buffer");
    slots_.push_back(std::move(slot));
  }
}

FrameCycle::~FrameCycle() {
  try {
    // A frame begun and never submitted still has to reach its number, for the
    // plug-in's waits and for the textures retired meanwhile.
    if (recording_) submit();
    waitForAll();
  } catch (const Error&) {
    // The device is gone; what it still holds goes with it.
  }
  // Runs whether or not the wait succeeded, and after it, so textures retired during the last
  // frames can be let go.
  device_.state().collectRetired();
}

void FrameCycle::begin() {
  detail::DeviceState& state = device_.state();
  {
    // The lock covers only this test and is released before the wait below, which can take long;
    // fault calls from other threads are not held up by it.
    std::lock_guard guard(state.faults.mutex);
    if (state.faults.lostToTheEngine) detail::check(VK_ERROR_DEVICE_LOST, "begin a frame");
  }
  // Numbers go on from the device's last frame, so the timeline only grows from one
  // cycle to the next.
  const std::uint64_t next = state.lastBegun.load(std::memory_order_acquire) + 1;
  // With three slots, frame 4 falls on slot 1, last used by frame 1, so it waits until the
  // timeline reaches 1; frames 2 and 3 may still be running.
  Slot& slot = *slots_[next % slots_.size()];
  waitForFrame(state, slot.frameNumber);
  // Allowed only after the wait, since no command buffer of the pool may still be pending when it
  // is reset.
  detail::check(vkResetCommandPool(state.vkDevice(), slot.pool.get(), 0), "reset command pool");
  const VkCommandBufferBeginInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                      .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  detail::check(vkBeginCommandBuffer(slot.commandBuffer, &info), "begin a command buffer");
  // State changes only from here on, once every call that can fail has passed. A begin() that
  // throws uses up no number, and the next attempt tries the same one.
  frameNumber_ = next;
  slot.frameNumber = next;
  recording_ = true;
  state.lastBegun.store(frameNumber_, std::memory_order_release);
  state.collectRetired();
}

void FrameCycle::upload(const Texture& texture, std::span<const std::uint8_t> pixels) {
  Slot& slot = current();
  const KobalVulkanImage image = texture.image();
  // The first factor is widened so that the product is computed in 64 bits: 32768 * 32768 * 4 is
  // 4294967296, one more than 32 bits can hold.
  const VkDeviceSize size = VkDeviceSize{image.width} * image.height * 4;
  if (pixels.size() != size) throw Error("vulkan: upload of the wrong size");
  if (slot.staging.size < size) {
    slot.staging = detail::makeHostBuffer(device_.state(), size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  }
  // Host-coherent memory: the submission makes this write visible to the device.
  std::memcpy(slot.staging.mapped, pixels.data(), pixels.size());
  const detail::Access resting = detail::restingAccess(image.layout);
  // This barrier makes the copy wait for all earlier use of the texture; the one after the copy
  // returns it to the same layout and makes later use wait for the write.
  detail::imageBarrier(slot.commandBuffer, image.image, resting, detail::kTransferWrite);
  const VkBufferImageCopy region = detail::wholeImage(image.width, image.height);
  vkCmdCopyBufferToImage(slot.commandBuffer, slot.staging.buffer.get(), image.image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  detail::imageBarrier(slot.commandBuffer, image.image, detail::kTransferWrite, resting);
}

void FrameCycle::submit() {
  detail::DeviceState& state = device_.state();
  Slot& slot = current();
  // Cleared before anything can fail, so that after a throw the destructor does not submit the
  // same frame again.
  recording_ = false;
  VkResult result = vkEndCommandBuffer(slot.commandBuffer);
  if (result == VK_SUCCESS) {
    const VkSemaphore timeline = state.timeline.get();
    const VkTimelineSemaphoreSubmitInfo timelineInfo{
        .sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
        .signalSemaphoreValueCount = 1,
        .pSignalSemaphoreValues = &frameNumber_};
    const VkSubmitInfo submitInfo{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                                  .pNext = &timelineInfo,
                                  .commandBufferCount = 1,
                                  .pCommandBuffers = &slot.commandBuffer,
                                  .signalSemaphoreCount = 1,
                                  .pSignalSemaphores = &timeline};
    // Held to the end of this block only; it is released before the failure path takes the faults
    // mutex.
    std::lock_guard guard(state.queueMutex);
    result = vkQueueSubmit(state.queue, 1, &submitInfo, VK_NULL_HANDLE);
  }
  if (result != VK_SUCCESS) {
    // The frame's number is reached without its work, so that no wait for it hangs;
    // whoever waits for it through the engine's interface is told of the failure.
    device_.failFrame(frameNumber_, result);
    const VkSemaphoreSignalInfo signal{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO,
                                       .semaphore = state.timeline.get(),
                                       .value = frameNumber_};
    vkSignalSemaphore(state.vkDevice(), &signal);
  }
  // Advanced on failure too, as later waits go by this number; the check that throws comes last so
  // that the bookkeeping is complete by then.
  submitted_ = frameNumber_;
  state.lastSubmitted.store(frameNumber_, std::memory_order_release);
  detail::check(result, "submit a frame");
}

VkCommandBuffer FrameCycle::commandBuffer() const {
  // Before the first begin() the number is 0, which gives the first slot's buffer, not yet
  // recording.
  return slots_[frameNumber_ % slots_.size()]->commandBuffer;
}

// One wait is enough: the timeline only grows, so reaching the last submitted number means the
// earlier ones were reached. With nothing submitted it returns at once.
void FrameCycle::waitForAll() { waitForFrame(device_.state(), submitted_); }

}  // namespace vulkan_engine
