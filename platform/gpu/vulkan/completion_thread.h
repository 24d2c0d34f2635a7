// The plug-in's own completion thread on Vulkan: it waits on the engine's timeline
// semaphore and runs each completion handler once its frame's work has finished,
// exactly once and in the order the handlers were added, then destroys it. A wait
// that fails finishes its frame in error, with the VkResult.
//
// The thread never holds its own mutex while it runs or destroys a handler, so a
// handler may take any lock that the caller of add() holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <vulkan/vulkan.h>

#include "gpu/vulkan/device_functions.h"
#include "platform/gpu.h"

namespace platform::gpu::vulkan {

class CompletionThread {
 public:
  // Starts the thread; throws std::system_error when it cannot be started.
  explicit CompletionThread(std::shared_ptr<const DeviceFunctions> functions);
  CompletionThread(const CompletionThread&) = delete;
  CompletionThread& operator=(const CompletionThread&) = delete;
  ~CompletionThread() { shutDown(); }

  // Any thread. Takes `handler` to run once `timeline` has reached `frameNumber`;
  // left to the caller when this throws.
  void add(VkSemaphore timeline, std::uint64_t frameNumber,
           std::unique_ptr<CompletionHandler>& handler);

  // Returns once the thread has ended: it goes on running the handlers whose frames
  // finish within kDrainWait, and only destroys the others.
  void shutDown();

  static constexpr std::chrono::milliseconds kDrainWait{2000};

 private:
  struct Pending {
    VkSemaphore timeline;
    std::uint64_t frameNumber;
    std::unique_ptr<CompletionHandler> handler;
  };

  void run();

  std::shared_ptr<const DeviceFunctions> functions_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> pending_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

}  // namespace platform::gpu::vulkan
