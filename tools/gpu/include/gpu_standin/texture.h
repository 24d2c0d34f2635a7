// Textures of the GPU stand-in: the engine's render target, whose native handle
// (`native()`) is what the scripts pass to KobalFramesConfigure. Each texture keeps
// its pixels in CPU memory, width * 4 bytes per row, rows tightly packed, row 0
// first, zero when made; draw work recorded on a command buffer writes them on the
// device's GPU thread, and blit copies read them there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu_standin/reference.h"
#include "kobal/gpu_abi.h"

namespace gpu_standin {

struct TextureDescriptor {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t pixelFormat = KOBAL_GPU_PIXEL_BGRA8_SRGB;  // 70, 71, 80 or 81
  std::uint32_t textureType = KOBAL_GPU_TEXTURE_TYPE_2D;
  std::uint32_t sampleCount = 1;
};

// A texture's pixel memory: 4 bytes per pixel in the order its format names.
struct Pixels {
  std::uint8_t* data;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelFormat;

  std::size_t rowBytes() const { return std::size_t{width} * 4; }
  std::uint8_t* row(std::uint32_t y) const { return data + y * rowBytes(); }
};

class Texture {
 public:
  Texture() = default;
  // A reference of its own on a texture that someone else holds.
  static Texture retain(KobalGpuTexture* texture);

  explicit operator bool() const { return static_cast<bool>(ref_); }
  // Borrowed: valid while this reference lives.
  KobalGpuTexture* native() const { return ref_.get(); }
  Texture share() const;

  TextureDescriptor descriptor() const;
  // Touch only from draw work, or while no work on this texture is in flight (for
  // example after Device::drain).
  Pixels pixels() const;
  // How many references the object has now (for tests of the reference counting).
  std::uint32_t referenceCount() const;

 private:
  friend class Device;
  explicit Texture(Reference<KobalGpuTexture> ref) : ref_(std::move(ref)) {}
  Reference<KobalGpuTexture> ref_;
};

}  // namespace gpu_standin
