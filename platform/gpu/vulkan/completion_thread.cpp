#include "gpu/vulkan/completion_thread.h"

#include <algorithm>
#include <utility>

namespace platform::gpu::vulkan {
namespace {

// One wait is cut into slices this long, so that a shut-down request is seen while
// the engine has not yet submitted the frame waited for.
constexpr std::chrono::nanoseconds kWaitSlice = std::chrono::milliseconds(50);

// The frame's work as its handler sees it: completed, or ended in error with the
// VkResult of the wait.
class FinishedFrame final : public CommandBuffer {
 public:
  explicit FinishedFrame(VkResult result) : result_(result) {}
  std::uint32_t status() const override {
    return result_ == VK_SUCCESS ? kStatusCompleted : kStatusError;
  }
  const char* errorDomain() const override { return result_ == VK_SUCCESS ? nullptr : "vulkan"; }
  std::int64_t errorCode() const override { return result_; }

 private:
  VkResult result_;
};

}  // namespace

CompletionThread::CompletionThread(std::shared_ptr<const DeviceFunctions> functions)
    : functions_(std::move(functions)), thread_([this] { run(); }) {}

void CompletionThread::add(VkSemaphore timeline, std::uint64_t frameNumber,
                           std::unique_ptr<CompletionHandler>& handler) {
  std::lock_guard guard(mutex_);
  pending_.push_back(Pending{timeline, frameNumber, nullptr});
  pending_.back().handler = std::move(handler);
  wake_.notify_one();
}

void CompletionThread::shutDown() {
  {
    std::lock_guard guard(mutex_);
    if (!thread_.joinable()) return;
    if (!stopping_) {
      stopping_ = true;
      deadline_ = std::chrono::steady_clock::now() + kDrainWait;
    }
    wake_.notify_one();
  }
  thread_.join();
}

void CompletionThread::run() {
  for (;;) {
    VkSemaphore timeline = VK_NULL_HANDLE;
    std::uint64_t frameNumber = 0;
    std::chrono::nanoseconds timeout = kWaitSlice;
    {
      std::unique_lock guard(mutex_);
      wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) {
        const auto left = deadline_ - std::chrono::steady_clock::now();
        if (pending_.empty() || left <= left.zero()) break;
        timeout = std::min<std::chrono::nanoseconds>(timeout, left);
      }
      timeline = pending_.front().timeline;
      frameNumber = pending_.front().frameNumber;
    }

    VkSemaphoreWaitInfo waitInfo{};
    waitInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    waitInfo.semaphoreCount = 1;
    waitInfo.pSemaphores = &timeline;
    waitInfo.pValues = &frameNumber;
    const VkResult result = functions_->waitSemaphores(functions_->device, &waitInfo,
                                                       static_cast<std::uint64_t>(timeout.count()));
    if (result == VK_TIMEOUT) continue;

    std::unique_ptr<CompletionHandler> handler;
    {
      std::lock_guard guard(mutex_);
      handler = std::move(pending_.front().handler);
      pending_.pop_front();
    }
    try {
      handler->completed(FinishedFrame(result));
    } catch (...) {
      // Nothing may end this thread but a shut-down.
    }
    handler.reset();
  }

  // Handlers whose frames did not finish in time are destroyed without running,
  // once the mutex is released (the guard goes first).
  std::deque<Pending> abandoned;
  std::lock_guard guard(mutex_);
  abandoned.swap(pending_);
}

}  // namespace platform::gpu::vulkan
