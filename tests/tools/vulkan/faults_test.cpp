// The faults that tests put on the engine's device, as the plug-in meets them through
// the engine's getInstanceProcAddr; the engine's own calls do not see them.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/vulkan_device.h"
#include "vulkan_engine/frame_cycle.h"

namespace vulkan_engine {
namespace {

// Puts faults on the engine's device and checks that they show in the Vulkan functions a plug-in
// fetches, while the engine's own frames, waits and allocations go on. SetUp fetches the three
// functions, the helpers wait on or query the timeline semaphore, and runFrames moves it on. Frame
// numbers start at 1 and rise by one per frame, so each test knows which frame a fault will hit.
class DeviceFaultsTest : public test::VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    instance_ = device().instance();
    auto getDeviceProcAddr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
        instance_.getInstanceProcAddr(instance_.instance, "vkGetDeviceProcAddr"));
    wait_ = reinterpret_cast<PFN_vkWaitSemaphores>(
        getDeviceProcAddr(instance_.device, "vkWaitSemaphores"));
    // Fetched through the instance, unlike the other two, so the faults have to show on both
    // lookup paths.
    counter_ = reinterpret_cast<PFN_vkGetSemaphoreCounterValue>(
        instance_.getInstanceProcAddr(instance_.instance, "vkGetSemaphoreCounterValue"));
    allocate_ = reinterpret_cast<PFN_vkAllocateMemory>(
        getDeviceProcAddr(instance_.device, "vkAllocateMemory"));
  }

  // The timeline's value is the number of the last finished frame. There is no timeout, so a
  // number that is never submitted would block the test for good.
  VkResult waitFor(std::uint64_t frameNumber) {
    const VkSemaphore timeline = device().timeline();
    const VkSemaphoreWaitInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                                   .pNext = nullptr,
                                   .flags = 0,
                                   .semaphoreCount = 1,
                                   .pSemaphores = &timeline,
                                   .pValues = &frameNumber};
    return wait_(instance_.device, &info, UINT64_MAX);
  }
  // The value read is dropped, because a fault shows in the result code.
  VkResult counter() {
    std::uint64_t value = 0;
    return counter_(instance_.device, device().timeline(), &value);
  }
  void runFrames(FrameCycle& cycle, int count) {
    for (int i = 0; i < count; ++i) {
      cycle.begin();
      cycle.submit();
    }
  }

  KobalVulkanInstance instance_{};
  PFN_vkWaitSemaphores wait_ = nullptr;
  PFN_vkGetSemaphoreCounterValue counter_ = nullptr;
  PFN_vkAllocateMemory allocate_ = nullptr;
};

TEST_F(DeviceFaultsTest, AFailingFrameIsAnsweredOnceByTheWaitThatSeesIt) {
  FrameCycle cycle(device());
  // Both faults are set before their frames exist. Frame 1 runs first and must stay unaffected;
  // the next three frames are 2, 3 and 4.
  device().failFrame(2);
  device().failFrame(3, VK_ERROR_UNKNOWN);
  runFrames(cycle, 1);
  EXPECT_EQ(waitFor(1), VK_SUCCESS);
  EXPECT_EQ(counter(), VK_SUCCESS);
  runFrames(cycle, 3);
  // Frames 2 and 3 both finished before this wait: it answers the first failure and
  // consumes both.
  EXPECT_EQ(waitFor(4), VK_ERROR_DEVICE_LOST);
  // The same wait again: the frame is finished and both faults are used up, so it succeeds.
  EXPECT_EQ(waitFor(4), VK_SUCCESS);
  device().failFrame(5, VK_ERROR_UNKNOWN);
  runFrames(cycle, 1);
  cycle.waitForAll();  // the engine's own wait is not affected
  // waitForAll made sure that frame 5 is finished, so this query meets its fault. A query uses up
  // a fault just as a wait does, hence the success after it.
  EXPECT_EQ(counter(), VK_ERROR_UNKNOWN);
  EXPECT_EQ(counter(), VK_SUCCESS);
}

TEST_F(DeviceFaultsTest, ALostDeviceAnswersEveryTimelineWaitAndQuery) {
  FrameCycle cycle(device());
  runFrames(cycle, 2);
  device().loseDevice();
  // Both frames were submitted before the loss, yet waiting for them fails, and repeated calls do
  // not use the error up as they do with failFrame.
  EXPECT_EQ(waitFor(1), VK_ERROR_DEVICE_LOST);
  EXPECT_EQ(waitFor(2), VK_ERROR_DEVICE_LOST);
  EXPECT_EQ(counter(), VK_ERROR_DEVICE_LOST);
  // The engine can still submit and wait, since the loss is only shown to the plug-in.
  runFrames(cycle, 1);
  cycle.waitForAll();
}

TEST_F(DeviceFaultsTest, RefusedAllocationsFailOnlyForThePlugIn) {
  // One more allocation through the plug-in's function succeeds and the next is refused. The
  // engine makes a texture while the refusal is in force.
  device().refuseAllocationsAfter(1);
  // Type index 0 exists on every Vulkan device, so the request does not depend on the hardware's
  // memory layout.
  const VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                  .pNext = nullptr,
                                  .allocationSize = 4096,
                                  .memoryTypeIndex = 0};
  VkDeviceMemory first = VK_NULL_HANDLE;
  VkDeviceMemory second = VK_NULL_HANDLE;
  ASSERT_EQ(allocate_(instance_.device, &info, nullptr, &first), VK_SUCCESS);
  EXPECT_EQ(allocate_(instance_.device, &info, nullptr, &second), VK_ERROR_OUT_OF_DEVICE_MEMORY);
  { Texture texture = device().newTexture({.width = 2, .height = 2}); }
  device().acceptAllocations();
  // The refused call gave no memory, so second can be filled here and each handle is freed once.
  ASSERT_EQ(allocate_(instance_.device, &info, nullptr, &second), VK_SUCCESS);
  vkFreeMemory(instance_.device, first, nullptr);
  vkFreeMemory(instance_.device, second, nullptr);
}

}  // namespace
}  // namespace vulkan_engine
