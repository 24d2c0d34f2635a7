// Textures and the frame cycle of the engine on Vulkan: what is uploaded is what the
// texture then holds, on every format, through the reuse of command buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/vulkan_device.h"
#include "vulkan_engine/frame_cycle.h"

namespace vulkan_engine {
namespace {

std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + i / 13);
  }
  return pixels;
}

class FrameCycleTest : public test::VulkanTest,
                       public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(FrameCycleTest, UploadedPixelsAreWhatTheTextureHolds) {
  // Odd sizes: rows whose bytes are no power of two.
  Texture texture = device().newTexture({.width = 67, .height = 13, .pixelFormat = GetParam()});
  EXPECT_EQ(device().readPixels(texture), std::vector<std::uint8_t>(67 * 13 * 4, 0))
      << "a texture is zero when made";

  FrameCycle cycle(device());
  std::vector<std::uint8_t> last;
  // More frames than command buffers: each is used again once its frame is reached.
  for (std::uint8_t frame = 1; frame <= 7; ++frame) {
    cycle.begin();
    EXPECT_EQ(cycle.frameNumber(), frame);
    last = pattern(67, 13, frame);
    cycle.upload(texture, last);
    cycle.submit();
  }
  cycle.waitForAll();
  EXPECT_EQ(device().readPixels(texture), last);
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameCycleTest,
                         ::testing::Values(kBGRA8Srgb, kRGBA8Srgb, kBGRA8Unorm, kRGBA8Unorm));

class TexturesTest : public test::VulkanTest {};

TEST_F(TexturesTest, ImageIsDescribedWithItsRestingLayout) {
  Texture sampled = device().newTexture({.width = 3, .height = 2, .pixelFormat = kRGBA8Srgb});
  const KobalVulkanImage image = sampled.image();
  EXPECT_NE(image.image, VK_NULL_HANDLE);
  EXPECT_EQ(image.format, VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_EQ(image.type, VK_IMAGE_TYPE_2D);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.samples, VK_SAMPLE_COUNT_1_BIT);
  EXPECT_EQ(image.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(image.usage & (VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT),
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);

  Texture plain = device().newTexture(
      {.width = 1, .height = 1, .sampled = false, .withoutTransferSource = true});
  EXPECT_EQ(plain.image().layout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(plain.image().usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0u);
}

TEST_F(TexturesTest, FrameNumbersGoOnFromOneCycleToTheNext) {
  Texture texture = device().newTexture({.width = 2, .height = 2});
  {
    FrameCycle first(device());
    first.begin();
    first.upload(texture, pattern(2, 2, 1));
    // Destroyed while recording: the frame is submitted and its number reached.
  }
  FrameCycle second(device());
  second.begin();
  EXPECT_EQ(second.frameNumber(), 2u);
  second.submit();
  second.waitForAll();
  EXPECT_EQ(device().readPixels(texture), pattern(2, 2, 1));
}

}  // namespace
}  // namespace vulkan_engine
