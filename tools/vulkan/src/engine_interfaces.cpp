/*
 * Serves the engine Vulkan interface as a table of plain C functions, which a plug-in gets by
 * passing the interface's identifier to the registry. The functions take no context, so they read
 * one process-wide EngineState: setDevice fills in its device, and a RecordingScope its current
 * frame. The device pointer is atomic, while the frame, its thread and the recording flag change
 * together under a mutex. The texture functions pass straight on to the live-texture functions of
 * `detail`.
 */
#include "vulkan_engine/engine_interfaces.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "objects.h"
#include "vulkan_engine/frame_cycle.h"

namespace vulkan_engine {
namespace engine {
namespace {

// The process-wide engine state behind the context-free C entries.
struct EngineState {
  std::atomic<const Device*> device{nullptr};
  std::mutex mutex;
  bool recording = false;           // guarded by mutex
  std::thread::id recordingThread;  // guarded by mutex
  KobalVulkanRecording frame{};     // guarded by mutex
};

EngineState& state() {
  static EngineState engine;
  return engine;
}

void instance(KobalVulkanInstance* out) {
  const Device* device = state().device.load(std::memory_order_acquire);
  *out = device != nullptr ? device->instance() : KobalVulkanInstance{};
}

int describeTexture(void* texture, KobalVulkanImage* out) {
  return detail::describeLiveTexture(texture, out) ? 1 : 0;
}

void retainTexture(void* texture) { detail::retainLiveTexture(texture); }

void releaseTexture(void* texture) { detail::releaseLiveTexture(texture); }

// Only the render thread, inside a render event, sees the frame being recorded.
int recordingState(KobalVulkanRecording* out) {
  std::lock_guard guard(state().mutex);
  // On 0 `out` is left unwritten, so a caller must look at the answer before it reads the frame.
  if (!state().recording || state().recordingThread != std::this_thread::get_id()) return 0;
  *out = state().frame;
  return 1;
}

constexpr KobalEngineVulkan kVulkan = {instance, describeTexture, retainTexture, releaseTexture,
                                       recordingState};

void* getInterface(const void* identifier) {
  static constexpr unsigned char kVulkanID[16] = KOBAL_ENGINE_VULKAN_ID_BYTES;
  // Sixteen bytes are compared, so a non-null identifier must point to at least that many.
  if (identifier == nullptr || std::memcmp(identifier, kVulkanID, sizeof kVulkanID) != 0) {
    return nullptr;
  }
  // The cast only fits the return type; the table is constant and must not be written through this
  // pointer.
  return const_cast<KobalEngineVulkan*>(&kVulkan);
}

KobalEngineRegistry kRegistry = {getInterface};

}  // namespace

KobalEngineRegistry* registry() { return &kRegistry; }

const KobalEngineVulkan* vulkan() { return &kVulkan; }

// The pointer is borrowed: set null, or another device, before this one is destroyed, or
// instance() would call into a dead object.
void setDevice(const Device* device) { state().device.store(device, std::memory_order_release); }

}  // namespace engine

RecordingScope::RecordingScope(const FrameCycle& cycle, const Device& device) {
  std::lock_guard guard(engine::state().mutex);
  engine::state().recording = true;
  engine::state().recordingThread = std::this_thread::get_id();
  engine::state().frame = {.commandBuffer = cycle.commandBuffer(),
                           .frameNumber = cycle.frameNumber(),
                           .timeline = device.timeline()};
}

RecordingScope::~RecordingScope() {
  std::lock_guard guard(engine::state().mutex);
  // Only the flag is cleared, which is enough because recordingState tests it first. Scopes do not
  // nest: the end of an inner one also ends the answers for the outer.
  engine::state().recording = false;
}

}  // namespace vulkan_engine
