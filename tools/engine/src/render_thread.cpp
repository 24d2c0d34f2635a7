/*
 * Renders frames on a thread of its own, fed through the single slot `waiting_`. submit fills the
 * slot, run empties it and renders outside the lock, and `changed_` signals both directions.
 * Submitting must be over before finish is called.
 */
#include "engine/render_thread.h"

namespace engine {
namespace {

constexpr int kRenderEventID = 1;

}  // namespace

RenderThread::RenderThread(GpuBackend& gpu, KobalRenderEventFunc renderEvent, bool bottomUp,
                           x11view::LatestImage* shown)
    : gpu_(gpu), renderEvent_(renderEvent), bottomUp_(bottomUp), shown_(shown) {
  thread_ = std::thread([this] { run(); });
}

RenderThread::~RenderThread() { finish(); }

void RenderThread::submit(const FrameJob& job) {
  std::unique_lock lock(mutex_);
  // Blocks while the previous job is still untaken, which holds the caller to the renderer's pace.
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
  if (!thread_.joinable()) return;
  thread_.join();
  // Reached once, after the join, so no render call can still be running.
  gpu_.finish();
}

void RenderThread::run() {
  for (;;) {
    FrameJob job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return waiting_ || finishing_; });
      // The slot is looked at before the finishing flag, so a job already submitted is still
      // carried out.
      if (!waiting_) return;
      job = *waiting_;
      waiting_.reset();
    }
    changed_.notify_all();
    const auto events = [this, &job] {
      if (job.submission != nullptr) renderEvent_(kRenderEventID, job.submission);
    };
    // After a loss nothing is drawn, but submissions still reach the plug-in's render event.
    if (gpuLost()) {
      events();
    } else if (!gpu_.render(job.pose, bottomUp_, shown_, events)) {
      gpuLost_.store(true, std::memory_order_release);
    }
  }
}

}  // namespace engine
