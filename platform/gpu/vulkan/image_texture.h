// One of the engine's textures on Vulkan: a reference of the plug-in's own on the
// engine's native handle (the engine keeps the image alive while it lasts) and the
// image as describeTexture told it at retain, whose layout is the one the image is
// in whenever a render event runs.
#pragma once

#include <memory>

#include "gpu/vulkan/device_functions.h"
#include "kobal/engine_vulkan_abi.h"
#include "platform/gpu.h"

namespace platform::gpu::vulkan {

class ImageTexture final : public Texture {
 public:
  // Null when the engine does not know the handle, or the image cannot be copied
  // from (its usage lacks transfer-source).
  static std::unique_ptr<ImageTexture> retain(const KobalEngineVulkan& engine, void* nativeHandle,
                                              std::shared_ptr<const DeviceFunctions> functions);
  ImageTexture(const ImageTexture&) = delete;
  ImageTexture& operator=(const ImageTexture&) = delete;
  ~ImageTexture() override { engine_.releaseTexture(nativeHandle_); }

  TextureDescription describe() const override;
  std::unique_ptr<Buffer> newSharedBuffer(std::uint64_t length) const override;
  const KobalVulkanImage& image() const { return image_; }

 private:
  ImageTexture(const KobalEngineVulkan& engine, void* nativeHandle, const KobalVulkanImage& image,
               std::shared_ptr<const DeviceFunctions> functions);

  const KobalEngineVulkan& engine_;
  void* nativeHandle_;
  KobalVulkanImage image_;
  std::shared_ptr<const DeviceFunctions> functions_;
};

}  // namespace platform::gpu::vulkan
