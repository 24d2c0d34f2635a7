/*
 * Runs a short piece of work on the device and blocks until it is done, apart from the numbered
 * frames and their timeline. submitOnce() holds oneShotMutex from allocation to the end of the
 * wait, since a command pool and its buffers may be used by one thread at a time; one-shot work
 * therefore runs one piece after another.
 */
#include "objects.h"
#include "result.h"

namespace vulkan_engine::detail {
namespace {

class PooledCommandBuffer {
 public:
  PooledCommandBuffer(VkDevice device, VkCommandPool pool) : device_(device), pool_(pool) {
    const VkCommandBufferAllocateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                           .commandPool = pool,
                                           .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                           .commandBufferCount = 1};
    check(vkAllocateCommandBuffers(device, &info, &commandBuffer_), "allocate a command buffer");
  }
  PooledCommandBuffer(const PooledCommandBuffer&) = delete;
  PooledCommandBuffer& operator=(const PooledCommandBuffer&) = delete;
  // Also runs when `record` or a later check throws, so the shared pool does not gather abandoned
  // buffers.
  ~PooledCommandBuffer() { vkFreeCommandBuffers(device_, pool_, 1, &commandBuffer_); }
  VkCommandBuffer get() const { return commandBuffer_; }

 private:
  VkDevice device_;
  VkCommandPool pool_;
  VkCommandBuffer commandBuffer_ = VK_NULL_HANDLE;
};

}  // namespace

void submitOnce(DeviceState& device, const std::function<void(VkCommandBuffer)>& record) {
  const VkDevice vk = device.vkDevice();
  std::lock_guard poolGuard(device.oneShotMutex);
  // Declared after the lock and so destroyed before it is released: freeing the buffer touches the
  // pool too.
  PooledCommandBuffer commandBuffer(vk, device.oneShotPool.get());
  const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                       .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  check(vkBeginCommandBuffer(commandBuffer.get(), &begin), "begin a command buffer");
  // The callback runs with oneShotMutex held, so it must not call submitOnce() itself: the mutex
  // is not recursive.
  record(commandBuffer.get());
  check(vkEndCommandBuffer(commandBuffer.get()), "end a command buffer");

  const VkFenceCreateInfo fenceInfo{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence made = VK_NULL_HANDLE;
  check(vkCreateFence(vk, &fenceInfo, nullptr, &made), "create a fence");
  const Fence fence(vk, made);
  const VkCommandBuffer handle = commandBuffer.get();
  const VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                            .commandBufferCount = 1,
                            .pCommandBuffers = &handle};
  {
    // Held for the submission only, so that frames can be submitted to the same queue while this
    // thread waits on its fence.
    std::lock_guard queueGuard(device.queueMutex);
    check(vkQueueSubmit(device.queue, 1, &submit, made), "submit");
  }
  check(vkWaitForFences(vk, 1, &made, VK_TRUE, kWaitNanoseconds), "wait for a fence");
}

}  // namespace vulkan_engine::detail
