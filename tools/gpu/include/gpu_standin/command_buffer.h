// Command buffers of the GPU stand-in, made by their owner (the engine) with
// Device::newCommandBuffer. Work is recorded, then `commit` hands the command buffer
// to the device: its work runs in order on the device's GPU thread, command buffers
// in the order of their commits, and then its completion handlers run, each once and
// followed by its dispose, on the device's completion thread.
//
// Status: 0 not enqueued, 2 committed, 3 scheduled (the GPU thread has taken it; a
// held completion stays here), 4 completed or 5 error.
//
// Encoders: at most one is open at a time. `draw` opens the engine's own encoder,
// which stays open until `endEncoder` (or the engine graphics interface's
// endCurrentCommandEncoder) ends it; while it is open, blitCommandEncoder answers
// null. Committing with an encoder still open ends the command buffer in error.
//
// Fault injection, for tests: end in error with a chosen domain and code; hold the
// completion back until released (work still runs, in order, but status stays 3 and
// no handler runs); refuse blit encoders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gpu_standin/reference.h"
#include "gpu_standin/texture.h"
#include "kobal/gpu_abi.h"

namespace gpu_standin {

// Draw work: runs on the GPU thread with the target texture's pixels. An exception
// that it throws ends the command buffer in error.
using DrawWork = std::function<void(const Pixels& target)>;

// The error domain of command buffers that the stand-in itself fails (an invalid
// copy, an encoder open at commit, failed draw work).
inline constexpr const char* kStandInErrorDomain = "gpu-standin";

class CommandBuffer {
 public:
  CommandBuffer() = default;
  static CommandBuffer retain(KobalGpuCommandBuffer* commandBuffer);

  explicit operator bool() const { return static_cast<bool>(ref_); }
  KobalGpuCommandBuffer* native() const { return ref_.get(); }
  CommandBuffer share() const;

  // Records draw work on `target` inside the engine's encoder (opening it when
  // none is open). False, recording nothing, once committed or while a blit encoder
  // is open.
  bool draw(const Texture& target, DrawWork work);
  // Ends the engine's encoder if it is open.
  void endEncoder();
  void commit();
  std::uint32_t status() const;
  // Blocks until the command buffer has finished and its handlers have run. Only
  // for a committed command buffer whose completion is not held.
  void waitUntilCompleted() const;

  void failWith(std::string domain, std::int64_t code);
  void holdCompletion();
  void releaseCompletion();
  void refuseBlitEncoder();

  std::uint32_t referenceCount() const;

 private:
  friend class Device;
  explicit CommandBuffer(Reference<KobalGpuCommandBuffer> ref) : ref_(std::move(ref)) {}
  Reference<KobalGpuCommandBuffer> ref_;
};

}  // namespace gpu_standin
