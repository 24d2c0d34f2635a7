// The engine's GPU on the stand-in tables: the GPU stand-in's device and texture, the
// draw recorded on each frame's command buffer (so it runs on the GPU thread, before
// the event's blit), and the engine graphics interface answering that command buffer
// while the events run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "engine/gpu/backend.h"
#include "gpu_standin/device.h"

namespace engine {

class StandinBackend final : public GpuBackend {
 public:
  explicit StandinBackend(const Options& options);
  ~StandinBackend() override;

  KobalEngineRegistry* registry() override;
  void* texture() override { return texture_.native(); }
  bool render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
              const std::function<void()>& events) noexcept override;
  void finish() noexcept override;

 private:
  static void frameDone(void* context);

  gpu_standin::Device device_;
  gpu_standin::Texture texture_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t inFlight_ = 0;  // guarded by mutex_
};

}  // namespace engine
