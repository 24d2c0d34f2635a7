// The objects behind the C tables. Each derives from its C struct, so that the
// struct (whose first member is the class table) is the object's address as C sees
// it, and counts its references atomically. A "new" object starts with one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu_standin/command_buffer.h"
#include "gpu_standin/texture.h"
#include "kobal/gpu_abi.h"

namespace gpu_standin::detail {

struct CommandBufferObject;

// Shared by the device owner, its threads and every object made on the device.
struct DeviceState final : KobalGpuDevice, std::enable_shared_from_this<DeviceState> {
  DeviceState();

  std::mutex mutex;  // guards everything below and every command buffer's state
  std::condition_variable changed;
  // Each entry holds a reference to its command buffer.
  std::deque<CommandBufferObject*> toExecute;
  std::deque<CommandBufferObject*> toComplete;
  std::vector<CommandBufferObject*> held;  // executed, completion held back
  std::size_t executing = 0;
  std::size_t completing = 0;
  bool stopping = false;

  std::optional<std::size_t> buffersLeft;  // refuse buffers when it reaches 0
  bool refuseBlitEncoders = false;

  bool idle() const {
    return toExecute.empty() && toComplete.empty() && executing == 0 && completing == 0;
  }
};

struct TextureObject final : KobalGpuTexture {
  TextureObject(std::shared_ptr<DeviceState> owner, const TextureDescriptor& descriptor);

  std::atomic<std::uint32_t> references{1};
  std::shared_ptr<DeviceState> device;
  TextureDescriptor descriptor;
  std::vector<std::uint8_t> pixels;

  Pixels view() {
    return Pixels{pixels.data(), descriptor.width, descriptor.height, descriptor.pixelFormat};
  }
};

struct BufferObject final : KobalGpuBuffer {
  BufferObject(std::shared_ptr<DeviceState> owner, std::unique_ptr<std::uint8_t[]> bytes,
               std::uint64_t size);

  std::atomic<std::uint32_t> references{1};
  std::shared_ptr<DeviceState> device;
  std::unique_ptr<std::uint8_t[]> contents;
  std::uint64_t length;
};

// One recorded step. Holds references to the resources it uses until the command
// buffer is done with it.
struct Work {
  struct Copy {
    std::uint32_t originX, originY, width, height;
    std::uint64_t offset, bytesPerRow;
  };

  Work(TextureObject* target, DrawWork work);
  Work(TextureObject* source, BufferObject* destination, const Copy& region);
  Work(Work&& other) noexcept;
  Work& operator=(Work&&) = delete;
  Work(const Work&) = delete;
  ~Work();

  // False when draw work threw.
  bool run();

  TextureObject* texture;
  BufferObject* buffer;  // null for draw work
  DrawWork draw;
  Copy copy{};
};

struct BlitEncoderObject final : KobalGpuBlitEncoder {
  explicit BlitEncoderObject(CommandBufferObject* owner);
  CommandBufferObject* commandBuffer;
};

enum class OpenEncoder { none, engine, blit };

struct Handler {
  KobalGpuCompletedHandler run;
  void* context;
  KobalGpuDisposeHandler dispose;
};

struct CommandBufferObject final : KobalGpuCommandBuffer {
  explicit CommandBufferObject(std::shared_ptr<DeviceState> owner);
  ~CommandBufferObject();

  std::atomic<std::uint32_t> references{1};
  std::atomic<std::uint32_t> status{KOBAL_GPU_STATUS_NOT_ENQUEUED};
  std::shared_ptr<DeviceState> device;
  BlitEncoderObject blit{this};

  // Guarded by device->mutex.
  OpenEncoder open = OpenEncoder::none;
  std::vector<Work> work;  // handed to the GPU thread at execution
  std::vector<Handler> handlers;
  bool completionHeld = false;
  bool refuseBlit = false;
  bool completed = false;  // its handlers have been run
  // The error it ends with: injected, or the first fault found while recording.
  std::optional<std::string> failureDomain;
  std::int64_t failureCode = 0;
  // Set when the command buffer finishes in error; constant from then on.
  std::string errorDomain;
  std::int64_t errorCode = 0;

  void failOnce(std::string domain, std::int64_t code) {
    if (!failureDomain) {
      failureDomain = std::move(domain);
      failureCode = code;
    }
  }
};

// Implemented in device_queue.cpp; each needs device->mutex held.
void enqueue(CommandBufferObject& commandBuffer);
void finish(CommandBufferObject& commandBuffer);
void enqueueLateHandlers(CommandBufferObject& commandBuffer);

// The thread bodies of a device.
void runGpuThread(std::shared_ptr<DeviceState> state);
void runCompletionThread(std::shared_ptr<DeviceState> state);

TextureObject* asObject(KobalGpuTexture* texture);
BufferObject* asObject(KobalGpuBuffer* buffer);
CommandBufferObject* asObject(KobalGpuCommandBuffer* commandBuffer);

// Reference counting: an object is destroyed when its last reference goes.
void retainObject(TextureObject* texture);
void releaseObject(TextureObject* texture);
void retainObject(BufferObject* buffer);
void releaseObject(BufferObject* buffer);
void retainObject(CommandBufferObject* commandBuffer);
void releaseObject(CommandBufferObject* commandBuffer);

// The device's newBuffer: null when refused or impossible.
BufferObject* makeBuffer(DeviceState& device, std::uint64_t length, std::uint64_t options);
CommandBufferObject* makeCommandBuffer(DeviceState& device);
TextureObject* makeTexture(DeviceState& device, const TextureDescriptor& descriptor);

}  // namespace gpu_standin::detail
