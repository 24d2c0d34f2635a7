#include "serving_threads.h"

#include <sched.h>
#include <unistd.h>

#include <optional>
#include <system_error>

namespace sandbox {

thread_local bool ServingThreads::held_ = false;

ServingThreads::ServingThreads(const Listener& listener, unsigned maximum)
    : listener_(listener), maximum_(maximum) {
  threads_.reserve(maximum_ - 1);
}

void ServingThreads::serve(std::function<void(const Call&)> answer) {
  {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  serveCalls();
}

void ServingThreads::growIfNeeded() {
  if (idle_ > 0 || threads_.size() + 1 >= maximum_) return;
  try {
    threads_.emplace_back([this] { serveCalls(); });
  } catch (const std::system_error&) {
    // The threads there are go on answering.
  }
}

void ServingThreads::passTurnOn() {
  if (!held_) return;
  held_ = false;
  {
    const std::lock_guard lock(mutex_);
    taken_ = false;
    growIfNeeded();
  }
  work_.notify_all();
}

void ServingThreads::serveCalls() {
  // A file the supervisor creates gets the calling thread's umask, set around the
  // open: a umask of this thread's own.
  if (::unshare(CLONE_FS) != 0) ::_exit(1);
  for (;;) {
    std::optional<Call> call;
    if (!held_) {
      std::unique_lock lock(mutex_);
      ++idle_;
      work_.wait(lock, [this] { return !handed_.empty() || !taken_; });
      --idle_;
      if (!handed_.empty()) {
        call = handed_.front();
        handed_.pop_front();
      } else {
        taken_ = true;
        held_ = true;
      }
    }
    if (!call) {
      // Waiting for a call in the kernel (rather than in poll) lets the kernel switch
      // straight between the caller and the supervisor.
      call = listener_.next();
      if (!call) ::_exit(listener_.unused() ? 0 : 1);
      if (listener_.callsWaiting()) {
        std::unique_lock lock(mutex_);
        growIfNeeded();
        // With every thread busy, the one holding the turn answers too.
        if (idle_ > 0) {
          handed_.push_back(*call);
          lock.unlock();
          work_.notify_one();
          continue;
        }
      }
    }
    answer_(*call);
  }
}

}  // namespace sandbox
