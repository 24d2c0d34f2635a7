// The GPU stand-in's device: the owner of a GPU thread, which runs committed command
// buffers in order, and a completion thread, which runs their completion handlers.
// Textures, buffers and command buffers are made here and keep the device's shared
// state alive; the threads live as long as this object.
//
// Destroying the device releases every held completion, waits for all committed
// work and handlers (drain), then stops its threads. A command buffer committed after
// that never runs; its handlers are only disposed when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "gpu_standin/buffer.h"
#include "gpu_standin/command_buffer.h"
#include "gpu_standin/texture.h"
#include "kobal/gpu_abi.h"

namespace gpu_standin {

namespace detail {
struct DeviceState;
}

class Device {
 public:
  Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  // Borrowed, valid while the device or anything made on it lives.
  KobalGpuDevice* native() const;

  Texture newTexture(const TextureDescriptor& descriptor);
  // As the C entry newBuffer: empty when refused, when length is 0 or when options is
  // not 0 (only shared storage exists here).
  Buffer newBuffer(std::uint64_t length, std::uint64_t options = 0);
  CommandBuffer newCommandBuffer();

  // Waits until every committed command buffer whose completion is not held has
  // finished and all its completion handlers (and disposes) have returned.
  void drain();

  // Fault injection: after `count` more buffers, newBuffer answers null.
  void refuseBuffersAfter(std::size_t count);
  void acceptBuffers();
  // Fault injection: every blitCommandEncoder call answers null while set.
  void refuseBlitEncoders(bool refuse);

 private:
  std::shared_ptr<detail::DeviceState> state_;
  std::thread gpuThread_;
  std::thread completionThread_;
};

}  // namespace gpu_standin
