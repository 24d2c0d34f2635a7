// The GPU as the plug-in uses it: the engine's texture, shared-storage buffers made on
// the texture's device, the engine's command buffer with a blit encoder, and
// completion handlers that run on a thread the GPU owns.
// macOS: Metal. Linux: the C object tables of platform/contracts/kobal/gpu_abi.h, served by the
// engine's GPU.
//
// Texture and Buffer are move-only strong references: each holds one reference and
// releases it when destroyed. CommandBuffer and BlitEncoder are borrowed views that
// live only as long as the engine keeps the objects alive.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace platform::gpu {

struct TextureDescription {
  std::uint32_t textureType;
  std::uint32_t sampleCount;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelFormat;
};

inline constexpr std::uint32_t kTextureType2D = 2;
inline constexpr std::uint32_t kPixelRGBA8sRGB = 71;
inline constexpr std::uint32_t kPixelBGRA8sRGB = 81;
inline constexpr std::uint32_t kStatusCompleted = 4;
inline constexpr std::uint32_t kStatusError = 5;

class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  explicit operator bool() const { return handle_ != nullptr; }
  void* contents() const;
  void* native() const { return handle_; }

 private:
  friend class Texture;
  explicit Buffer(void* adopted) : handle_(adopted) {}
  void* handle_ = nullptr;
};

class Texture {
 public:
  Texture() = default;
  // Takes a reference of its own on the engine's native texture handle (borrowed).
  static Texture retain(void* nativeHandle);
  Texture(Texture&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  explicit operator bool() const { return handle_ != nullptr; }
  TextureDescription describe() const;
  // A new shared-storage buffer on the texture's device; empty when none can be made.
  Buffer newSharedBuffer(std::uint64_t length) const;
  void* native() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

class BlitEncoder {
 public:
  explicit BlitEncoder(void* handle) : handle_(handle) {}
  explicit operator bool() const { return handle_ != nullptr; }
  // Copies a width x height region at the origin of slice 0, level 0 into
  // `destination` at offset 0, rows `bytesPerRow` apart.
  void copyTextureToBuffer(const Texture& source, std::uint32_t width,
                           std::uint32_t height, const Buffer& destination,
                           std::uint64_t bytesPerRow, std::uint64_t bytesPerImage);
  void endEncoding();

 private:
  void* handle_;
};

// What a completion handler is: run once when the command buffer has finished, then
// destroyed on the same GPU thread. Neither may throw past the GPU's thread; the
// trampolines catch.
class CompletionHandler {
 public:
  virtual ~CompletionHandler() = default;
  virtual void completed(class CommandBuffer commandBuffer) = 0;
};

class CommandBuffer {
 public:
  explicit CommandBuffer(void* handle) : handle_(handle) {}
  explicit operator bool() const { return handle_ != nullptr; }

  BlitEncoder blitEncoder();
  // The command buffer takes ownership of `handler`.
  void addCompletedHandler(std::unique_ptr<CompletionHandler> handler);
  std::uint32_t status() const;
  const char* errorDomain() const;  // null when there is no error
  std::int64_t errorCode() const;

 private:
  void* handle_;
};

}  // namespace platform::gpu
