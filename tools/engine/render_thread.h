// The engine's render thread. For each frame that the scripts hand over it begins a
// command buffer, records the avatar's draw into the render texture, runs the
// plug-in's render event (when the frame has a Submission) while that command buffer
// is the one being recorded, and commits it. The draw comes before the event's blit
// on the same command buffer, and the GPU runs command buffers in order, so each
// copied frame is exactly the image of its own Pose.
//
// With `bottomUp` the texture holds its rows bottom row first, as a flipped render
// target does; the stream then says to flip, and the reader sees the avatar upright.
//
// With `shown`, each frame drawn is also left there, upright, for the player window.
//
// At most kFramesInFlight command buffers are unfinished at a time; past that the
// render thread waits for the GPU, and the scripts wait for the render thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "kobal/engine_abi.h"
#include "avatar/avatar_state.h"
#include "gpu_standin/device.h"
#include "latest_image.h"

namespace engine {

struct FrameJob {
  avatar::Pose pose;
  void* submission;  // null: render without the event
};

class RenderThread {
 public:
  static constexpr std::size_t kFramesInFlight = 3;

  RenderThread(gpu_standin::Device& device, const gpu_standin::Texture& target,
               KobalRenderEventFunc renderEvent, bool bottomUp, x11view::LatestImage* shown);
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;
  ~RenderThread();  // finish()

  // Hands one frame over; waits while the previous one has not been taken.
  void submit(const FrameJob& job);
  // Renders what was handed over, waits until the GPU has finished all of it, then
  // ends the thread. Nothing may be submitted afterwards.
  void finish();

 private:
  void run();
  void renderFrame(const FrameJob& job) noexcept;
  static void frameDone(void* context);

  gpu_standin::Device& device_;
  gpu_standin::Texture target_;
  KobalRenderEventFunc renderEvent_;
  bool bottomUp_;
  x11view::LatestImage* shown_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<FrameJob> waiting_;
  std::size_t inFlight_ = 0;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace engine
