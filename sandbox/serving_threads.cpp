#include "serving_threads.h"

#include <system_error>

namespace sandbox {

thread_local bool ServingThreads::held_ = false;

ServingThreads::ServingThreads(unsigned maximum) : maximum_(maximum) { threads_.reserve(maximum_); }

void ServingThreads::start(std::function<void()> serve) {
  const std::lock_guard lock(mutex_);
  serve_ = std::move(serve);
  threads_.emplace_back(serve_);
}

void ServingThreads::takeTurn() {
  if (held_) return;
  std::unique_lock lock(mutex_);
  ++idle_;
  free_.wait(lock, [this] { return !taken_; });
  --idle_;
  taken_ = true;
  held_ = true;
}

void ServingThreads::passTurnOn() {
  if (!held_) return;
  held_ = false;
  {
    const std::lock_guard lock(mutex_);
    taken_ = false;
    if (idle_ == 0 && threads_.size() < maximum_) {
      try {
        threads_.emplace_back(serve_);
      } catch (const std::system_error&) {
        // The threads there are go on answering.
      }
    }
  }
  free_.notify_one();
}

}  // namespace sandbox
