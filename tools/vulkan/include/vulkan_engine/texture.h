// Textures of the engine on Vulkan: images with optimal tiling in BGRA8 or RGBA8
// (sRGB or UNORM), zero when made, kept between uses in one layout, the one that the
// engine Vulkan interface's describeTexture reports. The native handle (`native()`)
// is what the scripts pass to KobalFramesConfigure; it is reference counted through
// the interface's retainTexture and releaseTexture, and the image is destroyed once
// the last reference is gone and every frame begun until then has finished.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "kobal/engine_vulkan_abi.h"

namespace vulkan_engine {

// Metal's numbers, as the engine's scripts and the stand-in tables give formats.
enum PixelFormat : std::uint32_t {
  kRGBA8Unorm = 70,
  kRGBA8Srgb = 71,
  kBGRA8Unorm = 80,
  kBGRA8Srgb = 81,
};

struct TextureDescriptor {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t pixelFormat = kBGRA8Srgb;
  // Sampled: the texture rests in SHADER_READ_ONLY_OPTIMAL, as a render texture that
  // is drawn from afterwards does; otherwise it rests in GENERAL. Transfer-source and
  // transfer-destination are always added unless `withoutTransferSource`.
  bool sampled = true;
  bool withoutTransferSource = false;  // an unsuitable texture, for refusal tests
};

VkFormat vulkanFormat(std::uint32_t pixelFormat);  // VK_FORMAT_UNDEFINED if unknown

namespace detail {
struct TextureObject;
}

class Texture {
 public:
  Texture() = default;
  // A reference of its own on a texture handle; empty when `native` is not a live
  // texture.
  static Texture retain(void* native);

  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  explicit operator bool() const { return object_ != nullptr; }
  // Borrowed: valid while this reference lives.
  void* native() const { return object_; }
  Texture share() const;
  TextureDescriptor descriptor() const;
  // What describeTexture answers for it.
  KobalVulkanImage image() const;

 private:
  friend class Device;
  explicit Texture(detail::TextureObject* adopted) : object_(adopted) {}
  detail::TextureObject* object_ = nullptr;
};

}  // namespace vulkan_engine
