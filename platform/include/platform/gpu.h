// The GPU as the plug-in uses it, whichever one renders for the engine: the engine's
// texture, buffers that the CPU reads frames from, a copy recorded into the work the
// engine is recording, and completion handlers that run once that work has finished.
// Backends: gpu/vulkan (the engine's Vulkan device), gpu/standin (the C object
// tables of kobal/gpu_abi.h; Metal takes that place on macOS). Which one serves the
// plug-in is chosen at load from what the engine's registry answers (openDevice).
//
// Relies on: the backend's own thread safety for everything a Device does; the
// producer serialises every call below with its own lock.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::gpu {

// As Metal numbers them, on every backend.
struct TextureDescription {
  std::uint32_t textureType;
  std::uint32_t sampleCount;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelFormat;
};

inline constexpr std::uint32_t kTextureType2D = 2;
inline constexpr std::uint32_t kPixelRGBA8 = 70;
inline constexpr std::uint32_t kPixelRGBA8sRGB = 71;
inline constexpr std::uint32_t kPixelBGRA8 = 80;
inline constexpr std::uint32_t kPixelBGRA8sRGB = 81;
inline constexpr std::uint32_t kStatusCompleted = 4;
inline constexpr std::uint32_t kStatusError = 5;

// Memory that the GPU copies a frame into and the CPU reads, mapped for the buffer's
// whole life.
class Buffer {
 public:
  virtual ~Buffer() = default;
  virtual void* contents() const = 0;
};

// A strong reference on one of the engine's textures.
class Texture {
 public:
  virtual ~Texture() = default;
  virtual TextureDescription describe() const = 0;
  // A new buffer of `length` bytes on the texture's device; null when none can be
  // made. Its initial bytes are unspecified.
  virtual std::unique_ptr<Buffer> newSharedBuffer(std::uint64_t length) const = 0;
};

// The finished work, as its completion handler sees it.
class CommandBuffer {
 public:
  virtual std::uint32_t status() const = 0;
  virtual const char* errorDomain() const = 0;  // null when there is no error
  virtual std::int64_t errorCode() const = 0;   // 0 when there is no error

 protected:
  ~CommandBuffer() = default;
};

// Runs once when the work it was added to has finished, then is destroyed on the
// same thread; a handler whose work never finishes is only destroyed. Neither may
// throw past the backend's thread; the backends catch.
class CompletionHandler {
 public:
  virtual ~CompletionHandler() = default;
  virtual void completed(const CommandBuffer& commandBuffer) = 0;
};

// A width x height region at the origin of the source's slice 0, level 0, into the
// destination at offset 0, rows `bytesPerRow` apart. Only `width` x 4 bytes of each
// row are written, never the padding.
struct FrameCopy {
  const Texture& source;
  std::uint32_t width;
  std::uint32_t height;
  const Buffer& destination;
  std::uint64_t bytesPerRow;
  std::uint64_t bytesPerImage;
};

// The GPU device the engine renders with.
class Device {
 public:
  virtual ~Device() = default;

  // A reference of its own on the engine's native texture handle (borrowed); null
  // when this GPU does not know the handle or cannot copy frames out of it.
  virtual std::unique_ptr<Texture> retainTexture(void* nativeHandle) = 0;

  // Render thread, inside a render event: records `copy` into the work the engine
  // is recording and takes `handler`, which then runs on a thread that is not the
  // render thread, never inside this call. Never waits for the GPU. False, with
  // `handler` left to the caller and nothing recorded, when the engine is not
  // recording or no copy can be recorded now. `copy` names a texture and a buffer of
  // this Device.
  virtual bool encodeCopy(const FrameCopy& copy, std::unique_ptr<CompletionHandler>& handler) = 0;

  // Before the plug-in is unloaded: returns once no thread of this Device's own runs
  // code of the plug-in any more. Handlers whose work finishes within a bounded wait
  // run; the rest are only destroyed.
  virtual void shutDown() = 0;
};

// The GPU that the engine's registry (the one handed to UnityPluginLoad) offers:
// Vulkan first, then the object tables. An engine that offers neither interface
// gets the object tables without one: its textures can be configured, but no copy
// is ever recorded.
std::unique_ptr<Device> openDevice(void* registry);

}  // namespace platform::gpu
