// The engine's render thread. For each frame that the scripts hand over it has the
// GPU backend draw the avatar into the render texture and run the plug-in's render
// event (when the frame has a Submission) while that frame is the one being
// recorded, then submit it. The draw comes before the event's copy in the same
// frame, and the GPU runs frames in order, so each copied frame is exactly the image
// of its own Pose.
//
// With `bottomUp` the texture holds its rows bottom row first, as a flipped render
// target does; the stream then says to flip, and the reader sees the avatar upright.
//
// With `shown`, each frame drawn is also left there, upright, for the player window.
//
// At most GpuBackend::kFramesInFlight frames are unfinished at a time; past that the
// render thread waits for the GPU, and the scripts wait for the render thread.
//
// Once the GPU is lost for good, frames handed over are no longer rendered; only their
// render events run, so that the plug-in consumes their Submissions.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "avatar/avatar_state.h"
#include "engine/gpu/backend.h"
#include "kobal/engine_abi.h"
#include "x11view/latest_image.h"

namespace engine {

struct FrameJob {
  avatar::Pose pose;
  void* submission;  // null: render without the event
};

class RenderThread {
 public:
  RenderThread(GpuBackend& gpu, KobalRenderEventFunc renderEvent, bool bottomUp,
               x11view::LatestImage* shown);
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;
  ~RenderThread();  // finish()

  // Hands one frame over; waits while the previous one has not been taken.
  void submit(const FrameJob& job);
  // Renders what was handed over, waits until the GPU has finished all of it, then
  // ends the thread. Nothing may be submitted afterwards.
  void finish();
  // Whether the GPU is lost for good; the scripts then end the session.
  bool gpuLost() const { return gpuLost_.load(std::memory_order_acquire); }

 private:
  void run();

  GpuBackend& gpu_;
  KobalRenderEventFunc renderEvent_;
  bool bottomUp_;
  x11view::LatestImage* shown_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<FrameJob> waiting_;
  bool finishing_ = false;
  std::atomic<bool> gpuLost_{false};
  std::thread thread_;
};

}  // namespace engine
