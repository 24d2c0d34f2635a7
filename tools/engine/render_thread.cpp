#include "render_thread.h"

#include <algorithm>

#include "avatar/renderer.h"
#include "gpu_standin/engine_interfaces.h"
#include "log_file.h"

namespace engine {
namespace {

constexpr int kRenderEventID = 1;

void ignoreCompletion(void*, KobalGpuCommandBuffer*) {}

void swapRowsTopToBottom(const gpu_standin::Pixels& pixels) {
  for (std::uint32_t top = 0, bottom = pixels.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels.row(top), pixels.row(top) + pixels.rowBytes(), pixels.row(bottom));
  }
}

x11view::ImageView viewOf(const gpu_standin::Pixels& pixels) {
  const bool bgra = pixels.pixelFormat == KOBAL_GPU_PIXEL_BGRA8_UNORM ||
                    pixels.pixelFormat == KOBAL_GPU_PIXEL_BGRA8_SRGB;
  return {pixels.data, pixels.width, pixels.height, static_cast<std::uint32_t>(pixels.rowBytes()),
          bgra, false};
}

}  // namespace

RenderThread::RenderThread(gpu_standin::Device& device, const gpu_standin::Texture& target,
                           KobalRenderEventFunc renderEvent, bool bottomUp,
                           x11view::LatestImage* shown)
    : device_(device),
      target_(target.share()),
      renderEvent_(renderEvent),
      bottomUp_(bottomUp),
      shown_(shown) {
  thread_ = std::thread([this] { run(); });
}

RenderThread::~RenderThread() { finish(); }

void RenderThread::submit(const FrameJob& job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_; });
  waiting_ = job;
  changed_.notify_all();
}

void RenderThread::finish() {
  {
    std::lock_guard guard(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return inFlight_ == 0; });
}

void RenderThread::run() {
  for (;;) {
    FrameJob job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return waiting_ || finishing_; });
      if (!waiting_) return;
      // Like a real engine, never more frames queued on the GPU than it can keep up.
      changed_.wait(lock, [this] { return inFlight_ < kFramesInFlight; });
      job = *waiting_;
      waiting_.reset();
      ++inFlight_;
    }
    changed_.notify_all();
    renderFrame(job);
  }
}

void RenderThread::renderFrame(const FrameJob& job) noexcept {
  bool eventRan = false;
  bool handlerAdded = false;
  try {
    gpu_standin::CommandBuffer commandBuffer = device_.newCommandBuffer();
    const avatar::Pose pose = job.pose;
    commandBuffer.draw(target_, [pose, bottomUp = bottomUp_, shown = shown_](
                                    const gpu_standin::Pixels& pixels) {
      avatar::renderAvatar(pose, pixels);
      if (shown != nullptr) shown->post(viewOf(pixels));
      if (bottomUp) swapRowsTopToBottom(pixels);
    });
    gpu_standin::engine::beginRecording(commandBuffer);
    if (job.submission != nullptr) {
      eventRan = true;
      renderEvent_(kRenderEventID, job.submission);
    }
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
    // With nothing being recorded the plug-in drops the frame, and the Submission is
    // consumed all the same.
    if (job.submission != nullptr && !eventRan) renderEvent_(kRenderEventID, job.submission);
    if (!handlerAdded) frameDone(this);
  }
}

void RenderThread::frameDone(void* context) {
  auto* self = static_cast<RenderThread*>(context);
  // Notified under the lock: once finish() sees the count at 0, nothing here touches
  // the object any more.
  std::lock_guard guard(self->mutex_);
  --self->inFlight_;
  self->changed_.notify_all();
}

}  // namespace engine
