// The engine's registry and the engine Vulkan interface, as the plug-in sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kobal/engine_abi.h"
#include "support/environment_skip.h"
#include "support/vulkan_device.h"
#include "vulkan_engine/engine_interfaces.h"
#include "vulkan_engine/frame_cycle.h"

namespace vulkan_engine {
namespace {

// Checks what a plug-in gets from the engine: interfaces looked up by a 16-byte identifier, then
// the device handles, texture descriptions and recording state behind the Vulkan interface. The
// fixture hands its device to the engine before a test body and takes it back afterwards, since
// the interface answers from that shared state. Frames go through a FrameCycle, from begin over
// uploads to submit, and a RecordingScope makes the open frame visible to the plug-in's side.
void* lookUp(const std::uint8_t (&identifier)[16]) {
  // The bytes are compared at the address given, never the address itself.
  std::uint8_t copy[16];
  std::memcpy(copy, identifier, sizeof copy);
  return engine::registry()->getInterface(copy);
}

class EngineVulkanTest : public test::VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // After a skip or a fatal failure in the base class there may be no device to hand over.
    if (!IsSkipped() && !HasFatalFailure()) engine::setDevice(&device());
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skipped SetUp, so null may be set twice. The engine
    // must drop its pointer before the base class tears down.
    engine::setDevice(nullptr);
    VulkanTest::TearDown();
  }
  const KobalEngineVulkan& vulkan() { return *engine::vulkan(); }
};

TEST(EngineRegistry, AnswersTheVulkanInterfaceAndNullForTheGraphicsInterface) {
  const std::uint8_t vulkanID[16] = KOBAL_ENGINE_VULKAN_ID_BYTES;
  const std::uint8_t graphicsID[16] = KOBAL_ENGINE_GRAPHICS_ID_BYTES;
  std::uint8_t otherID[16] = KOBAL_ENGINE_VULKAN_ID_BYTES;
  // Flips the lowest bit of the first byte and leaves the other 15 equal, so a near match must
  // still be refused.
  otherID[0] ^= 1;
  EXPECT_EQ(lookUp(vulkanID), engine::vulkan());
  EXPECT_EQ(lookUp(graphicsID), nullptr);
  EXPECT_EQ(lookUp(otherID), nullptr);
  EXPECT_EQ(engine::registry()->getInterface(nullptr), nullptr);
}

// Makes its own ValidatedVulkan instead of using the fixture, because the error here is deliberate
// and the fixture's TearDown fails a test on validation errors.
TEST(EngineValidation, EveryErrorOfTheLayerReachesTheCallback) {
  std::unique_ptr<test::ValidatedVulkan> vulkan;
  try {
    vulkan = std::make_unique<test::ValidatedVulkan>();
  } catch (const Error& error) {
    KOBAL_ENVIRONMENT_SKIP("no Vulkan device with validation: " << error.what());
  }
  const VkDevice device = vulkan->device().instance().device;
  // A buffer without any usage is invalid; the layer says so and lets the call go on.
  const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                .pNext = nullptr,
                                .flags = 0,
                                .size = 16,
                                .usage = 0,
                                .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                .queueFamilyIndexCount = 0,
                                .pQueueFamilyIndices = nullptr};
  VkBuffer buffer = VK_NULL_HANDLE;
  // Either result is fine, since only the layer's message counts; a buffer that was made must be
  // destroyed before the device ends.
  if (vkCreateBuffer(device, &info, nullptr, &buffer) == VK_SUCCESS) {
    vkDestroyBuffer(device, buffer, nullptr);
  }
  vulkan->endDevice();
  const std::vector<std::string> messages = vulkan->messages();
  ASSERT_FALSE(messages.empty());
  // rfind with position 0 looks only at the start of the text, so 0 means the message begins with
  // the prefix and anything else gives npos.
  EXPECT_EQ(messages.front().rfind("error: ", 0), 0u) << messages.front();
}

TEST_F(EngineVulkanTest, InstanceNamesTheDeviceThroughTheEnginesProcAddr) {
  KobalVulkanInstance instance{};
  vulkan().instance(&instance);
  ASSERT_NE(instance.getInstanceProcAddr, nullptr);
  EXPECT_NE(instance.instance, VK_NULL_HANDLE);
  EXPECT_NE(instance.physicalDevice, VK_NULL_HANDLE);
  EXPECT_NE(instance.device, VK_NULL_HANDLE);
  EXPECT_NE(instance.queue, VK_NULL_HANDLE);
  EXPECT_GE(instance.apiVersion, VK_API_VERSION_1_2);

  // What a plug-in does: every entry through the engine's getInstanceProcAddr.
  auto getDeviceProcAddr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
      instance.getInstanceProcAddr(instance.instance, "vkGetDeviceProcAddr"));
  ASSERT_NE(getDeviceProcAddr, nullptr);
  auto counterValue = reinterpret_cast<PFN_vkGetSemaphoreCounterValue>(
      getDeviceProcAddr(instance.device, "vkGetSemaphoreCounterValue"));
  ASSERT_NE(counterValue, nullptr);
  // Starts at 1 so that the 0 expected below must have been written by the call; no frame has been
  // submitted yet, so the timeline is still at 0.
  std::uint64_t value = 1;
  EXPECT_EQ(counterValue(instance.device, device().timeline(), &value), VK_SUCCESS);
  EXPECT_EQ(value, 0u);

  // The struct still holds the handles of the first call, so the null below shows that instance()
  // overwrites the device and does not just leave it alone.
  engine::setDevice(nullptr);
  vulkan().instance(&instance);
  EXPECT_EQ(instance.device, VK_NULL_HANDLE);
}

TEST_F(EngineVulkanTest, DescribesOnlyLiveTexturesAndKeepsThemWhileReferenced) {
  KobalVulkanImage image{};
  int notATexture = 0;
  // The address of a plain int must be answered with 0, so a handle cannot be taken for a texture
  // just because it is not null.
  EXPECT_EQ(vulkan().describeTexture(&notATexture, &image), 0);
  EXPECT_EQ(vulkan().describeTexture(nullptr, &image), 0);

  Texture texture = device().newTexture({.width = 4, .height = 4});
  void* native = texture.native();
  ASSERT_EQ(vulkan().describeTexture(native, &image), 1);
  EXPECT_EQ(image.image, texture.image().image);

  vulkan().retainTexture(native);
  // Drops the C++ object's reference; the one taken through the interface now keeps the texture
  // alive alone, until releaseTexture.
  texture = Texture();
  EXPECT_EQ(vulkan().describeTexture(native, &image), 1) << "a reference is left";
  vulkan().releaseTexture(native);
  EXPECT_EQ(vulkan().describeTexture(native, &image), 0);
  vulkan().releaseTexture(native);  // a handle no longer alive is ignored
}

TEST_F(EngineVulkanTest, ATextureReleasedDuringAFrameOutlivesThatFrame) {
  FrameCycle cycle(device());
  cycle.begin();
  {
    // The inner block ends the texture's last outside reference while the upload is recorded but
    // not yet submitted.
    Texture texture = device().newTexture({.width = 8, .height = 8});
    cycle.upload(texture, std::vector<std::uint8_t>(8 * 8 * 4, 0x5A));
  }
  // Submitted after its last reference went: the validation layer (TearDown) fails
  // the test if the image was destroyed before its frame finished.
  cycle.submit();
  cycle.waitForAll();
}

TEST_F(EngineVulkanTest, RecordingStateAnswersOnlyInsideTheScopeOnItsThread) {
  KobalVulkanRecording recording{};
  EXPECT_EQ(vulkan().recordingState(&recording), 0);
  FrameCycle cycle(device());
  cycle.begin();
  {
    const RecordingScope scope(cycle, device());
    ASSERT_EQ(vulkan().recordingState(&recording), 1);
    EXPECT_EQ(recording.commandBuffer, cycle.commandBuffer());
    EXPECT_EQ(recording.frameNumber, cycle.frameNumber());
    EXPECT_EQ(recording.timeline, device().timeline());
    // Starts at -1, which is neither answer, so the 0 must come from the thread. The join comes
    // before the read, so the two threads do not race on it.
    int elsewhere = -1;
    std::thread([&] {
      KobalVulkanRecording other{};
      elsewhere = vulkan().recordingState(&other);
    }).join();
    EXPECT_EQ(elsewhere, 0) << "only the render thread records";
  }
  // The frame is still open here, as submit comes later: the end of the scope alone turns the
  // answer back to 0.
  EXPECT_EQ(vulkan().recordingState(&recording), 0);
  cycle.submit();
}

}  // namespace
}  // namespace vulkan_engine
