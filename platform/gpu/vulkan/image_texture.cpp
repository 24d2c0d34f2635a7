/*
 * Wraps an engine texture for copying: it asks the engine to describe the handle, refuses images
 * that cannot be a transfer source, and then holds a reference until destruction. The description
 * is stored once, so later queries read the stored values and do not call the engine.
 */
#include "gpu/vulkan/image_texture.h"

#include "gpu/vulkan/staging_buffer.h"

namespace platform::gpu::vulkan {
namespace {

// Metal's numbers for what the producer checks; anything else reads as a type or a
// format it refuses.
constexpr std::uint32_t kTextureTypeOther = 0xFFFFFFFF;
constexpr std::uint32_t kPixelOther = 0;

// UNORM and sRGB variants stay distinct. A format outside these four, such as
// VK_FORMAT_R16G16B16A16_SFLOAT, becomes kPixelOther.
std::uint32_t pixelFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM: return kPixelRGBA8;
    case VK_FORMAT_R8G8B8A8_SRGB: return kPixelRGBA8sRGB;
    case VK_FORMAT_B8G8R8A8_UNORM: return kPixelBGRA8;
    case VK_FORMAT_B8G8R8A8_SRGB: return kPixelBGRA8sRGB;
    default: return kPixelOther;
  }
}

}  // namespace

// The engine table is kept by reference and used again by the destructor, so it must outlive the
// texture.
ImageTexture::ImageTexture(const KobalEngineVulkan& engine, void* nativeHandle,
                           const KobalVulkanImage& image,
                           std::shared_ptr<const DeviceFunctions> functions)
    : engine_(engine),
      nativeHandle_(nativeHandle),
      image_(image),
      functions_(std::move(functions)) {
  engine_.retainTexture(nativeHandle_);
}

// Both checks come before construction, because the constructor takes the engine reference. A null
// result therefore leaves nothing to release.
std::unique_ptr<ImageTexture> ImageTexture::retain(
    const KobalEngineVulkan& engine, void* nativeHandle,
    std::shared_ptr<const DeviceFunctions> functions) {
  KobalVulkanImage image{};
  if (nativeHandle == nullptr || engine.describeTexture(nativeHandle, &image) == 0) return nullptr;
  if ((image.usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0) return nullptr;
  return std::unique_ptr<ImageTexture>(
      new ImageTexture(engine, nativeHandle, image, std::move(functions)));
}

TextureDescription ImageTexture::describe() const {
  // VkSampleCountFlagBits are the counts themselves.
  return TextureDescription{image_.type == VK_IMAGE_TYPE_2D ? kTextureType2D : kTextureTypeOther,
                            static_cast<std::uint32_t>(image_.samples), image_.width, image_.height,
                            pixelFormat(image_.format)};
}

std::unique_ptr<Buffer> ImageTexture::newSharedBuffer(std::uint64_t length) const {
  return StagingBuffer::create(functions_, length);
}

}  // namespace platform::gpu::vulkan
