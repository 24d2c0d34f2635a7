/*
 * Gives callers that hold only C function pointers access to one process-wide engine: its device,
 * the command buffer being recorded and that buffer's open encoder. The table's functions take no
 * context, so they work on a single shared state, which setDevice, beginRecording and endRecording
 * fill. The recording is read and swapped under the engine mutex, while the device, the offer flag
 * and the call counter are atomics that need no lock.
 */
#include "gpu_standin/engine_interfaces.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "objects.h"

namespace gpu_standin::engine {
namespace {

// The process-wide engine state behind the context-free C entries.
struct EngineState {
  std::mutex mutex;
  CommandBuffer recording;  // guarded by mutex
  std::atomic<bool> offered{true};
  std::atomic<KobalGpuDevice*> device{nullptr};
  std::atomic<std::uint64_t> endEncoderCalls{0};
};

EngineState& state() {
  static EngineState engine;
  return engine;
}

void* bundle() { return nullptr; }

KobalGpuDevice* device() { return state().device.load(std::memory_order_acquire); }

KobalGpuCommandBuffer* currentCommandBuffer() {
  std::lock_guard guard(state().mutex);
  return state().recording.native();
}

// An opaque token of the engine's open encoder; null when none is open.
void* currentCommandEncoder() {
  std::lock_guard guard(state().mutex);
  if (!state().recording) return nullptr;
  detail::CommandBufferObject* cb = detail::asObject(state().recording.native());
  // The open state belongs to the device's mutex, taken here after the engine's; taking them in
  // the opposite order elsewhere could deadlock.
  std::lock_guard deviceGuard(cb->device->mutex);
  return cb->open == detail::OpenEncoder::engine ? &cb->open : nullptr;
}

void endCurrentCommandEncoder() {
  // Counted before the check below, so a call with nothing recording counts too.
  state().endEncoderCalls.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard guard(state().mutex);
  if (state().recording) state().recording.endEncoder();
}

constexpr KobalEngineGraphics kGraphics = {bundle, device, currentCommandBuffer,
                                           currentCommandEncoder, endCurrentCommandEncoder};

void* getInterface(const void* identifier) {
  static constexpr unsigned char kGraphicsID[16] = KOBAL_ENGINE_GRAPHICS_ID_BYTES;
  // Withdrawing the offer affects later lookups only; a table already handed out keeps working.
  if (identifier == nullptr || !state().offered.load(std::memory_order_acquire)) return nullptr;
  if (std::memcmp(identifier, kGraphicsID, sizeof kGraphicsID) != 0) return nullptr;
  return const_cast<KobalEngineGraphics*>(&kGraphics);
}

KobalEngineRegistry kRegistry = {getInterface};

}  // namespace

KobalEngineRegistry* registry() { return &kRegistry; }

const KobalEngineGraphics* graphics() { return &kGraphics; }

void offerGraphics(bool offered) { state().offered.store(offered, std::memory_order_release); }

void setDevice(KobalGpuDevice* device) { state().device.store(device, std::memory_order_release); }

void beginRecording(const CommandBuffer& commandBuffer) {
  CommandBuffer kept = commandBuffer.share();
  {
    std::lock_guard guard(state().mutex);
    std::swap(state().recording, kept);
  }
  // `kept` now holds the one recorded before, released outside the lock.
}

void endRecording() {
  // Declared before the guard, so it is destroyed after it: the reference is released once the
  // mutex is free.
  CommandBuffer dropped;
  std::lock_guard guard(state().mutex);
  dropped = std::move(state().recording);
}

std::uint64_t endEncoderCalls() { return state().endEncoderCalls.load(std::memory_order_relaxed); }

}  // namespace gpu_standin::engine
