// The engine's registry and graphics interface over the GPU stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gpu_standin/device.h"
#include "gpu_standin/engine_interfaces.h"

namespace gpu_standin {
namespace {

// Taking the array by reference fixes its length at 16 in the type; a pointer parameter would lose
// it.
const KobalEngineGraphics* lookUp(const std::uint8_t (&identifier)[16]) {
  // The bytes are compared at the address given, never the address itself.
  std::uint8_t copy[16];
  std::memcpy(copy, identifier, sizeof copy);
  return static_cast<const KobalEngineGraphics*>(engine::registry()->getInterface(copy));
}

TEST(EngineInterfaces, RegistryAnswersOnlyTheGraphicsIdentifier) {
  const std::uint8_t graphicsID[16] = KOBAL_ENGINE_GRAPHICS_ID_BYTES;
  std::uint8_t otherID[16] = KOBAL_ENGINE_GRAPHICS_ID_BYTES;
  // Flipping one bit in the last byte catches a lookup that compares only the leading bytes.
  otherID[15] ^= 1;
  EXPECT_EQ(lookUp(graphicsID), engine::graphics());
  EXPECT_EQ(lookUp(otherID), nullptr);

  engine::offerGraphics(false);
  EXPECT_EQ(lookUp(graphicsID), nullptr);
  // The offer is state shared by the whole process, so it is restored for whatever runs next.
  engine::offerGraphics(true);
  EXPECT_EQ(lookUp(graphicsID), engine::graphics());
}

TEST(EngineInterfaces, CurrentCommandBufferFollowsTheRecording) {
  Device device;
  engine::setDevice(device.native());
  const KobalEngineGraphics* graphics = engine::graphics();
  EXPECT_EQ(graphics->device(), device.native());
  EXPECT_EQ(graphics->currentCommandBuffer(), nullptr);

  CommandBuffer commandBuffer = device.newCommandBuffer();
  engine::beginRecording(commandBuffer);
  EXPECT_EQ(graphics->currentCommandBuffer(), commandBuffer.native());
  // The handle accounts for one reference and the recording for the second, which endRecording()
  // gives back.
  EXPECT_EQ(commandBuffer.referenceCount(), 2u);
  engine::endRecording();
  EXPECT_EQ(graphics->currentCommandBuffer(), nullptr);
  EXPECT_EQ(commandBuffer.referenceCount(), 1u);
  // The engine is made to forget the device before the local one is destroyed.
  engine::setDevice(nullptr);
}

TEST(EngineInterfaces, EndCurrentCommandEncoderFreesTheWayForABlit) {
  Device device;
  Texture texture = device.newTexture({.width = 1, .height = 1});
  CommandBuffer commandBuffer = device.newCommandBuffer();
  KobalGpuCommandBuffer* c = commandBuffer.native();
  ASSERT_TRUE(commandBuffer.draw(texture, [](const Pixels&) {}));
  engine::beginRecording(commandBuffer);
  const KobalEngineGraphics* graphics = engine::graphics();
  // The counter is not reset for this test, so only the difference is checked.
  const std::uint64_t before = engine::endEncoderCalls();

  EXPECT_NE(graphics->currentCommandEncoder(), nullptr);
  EXPECT_EQ(c->isa->blitCommandEncoder(c), nullptr);
  graphics->endCurrentCommandEncoder();
  EXPECT_EQ(graphics->currentCommandEncoder(), nullptr);
  KobalGpuBlitEncoder* encoder = c->isa->blitCommandEncoder(c);
  ASSERT_NE(encoder, nullptr);
  // It ends only the engine's own encoder, never the plug-in's blit.
  graphics->endCurrentCommandEncoder();
  // Null here shows that the plug-in's encoder is still open after the second call.
  EXPECT_EQ(c->isa->blitCommandEncoder(c), nullptr);
  encoder->isa->endEncoding(encoder);
  // Both calls count, including the one that found no engine encoder to end.
  EXPECT_EQ(engine::endEncoderCalls(), before + 2);
  // Recording ends while the command buffer is still alive, which leaves no current one behind for
  // later tests.
  engine::endRecording();
}

}  // namespace
}  // namespace gpu_standin
