#include "gpu/standin_backend.h"

#include "engine/log_file.h"
#include "gpu/frame_image.h"
#include "gpu_standin/engine_interfaces.h"

namespace engine {
namespace {

void ignoreCompletion(void*, KobalGpuCommandBuffer*) {}

}  // namespace

StandinBackend::StandinBackend(const Options& options)
    : texture_(device_.newTexture(
          {.width = options.width, .height = options.height, .pixelFormat = options.pixelFormat})) {
  gpu_standin::engine::setDevice(device_.native());
}

StandinBackend::~StandinBackend() {
  device_.drain();
  gpu_standin::engine::setDevice(nullptr);
}

KobalEngineRegistry* StandinBackend::registry() { return gpu_standin::engine::registry(); }

bool StandinBackend::render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
                            const std::function<void()>& events) noexcept {
  {
    // Like a real engine, never more frames queued on the GPU than it can keep up.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inFlight_ < kFramesInFlight; });
    ++inFlight_;
  }
  bool eventsRan = false;
  bool handlerAdded = false;
  try {
    gpu_standin::CommandBuffer commandBuffer = device_.newCommandBuffer();
    commandBuffer.draw(texture_, [pose, bottomUp, shown](const gpu_standin::Pixels& pixels) {
      drawFrameImage(pose, bottomUp, pixels, shown);
    });
    gpu_standin::engine::beginRecording(commandBuffer);
    eventsRan = true;
    events();
    gpu_standin::engine::endRecording();
    commandBuffer.endEncoder();
    // Added last, so it runs after the plug-in's handler; its dispose runs exactly
    // once whether or not the command buffer finishes.
    KobalGpuCommandBuffer* native = commandBuffer.native();
    handlerAdded = true;
    native->isa->addCompletedHandler(native, ignoreCompletion, this, frameDone);
    commandBuffer.commit();
  } catch (...) {
    logLine("render thread: a frame was lost for want of memory");
    gpu_standin::engine::endRecording();
    if (!eventsRan) events();
    if (!handlerAdded) frameDone(this);
  }
  return true;
}

void StandinBackend::finish() noexcept {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return inFlight_ == 0; });
}

void StandinBackend::frameDone(void* context) {
  auto* self = static_cast<StandinBackend*>(context);
  // Notified under the lock: once finish() sees the count at 0, nothing here touches
  // the object any more.
  std::lock_guard guard(self->mutex_);
  --self->inFlight_;
  self->changed_.notify_all();
}

}  // namespace engine
