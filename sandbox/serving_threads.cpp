#include "serving_threads.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

namespace sandbox {
namespace {

// A call waited for longer than this came when none was waiting.
constexpr auto kWaited = std::chrono::microseconds(50);

}  // namespace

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

void ServingThreads::callAnother() {
  if (idle_ > 0) {
    wanted_.notify_one();
    return;
  }
  if (threads_.size() + 1 >= maximum_) return;
  try {
    threads_.emplace_back([this] { serveCalls(); });
  } catch (const std::system_error&) {
    // The threads there are go on answering.
  }
}

void ServingThreads::passTurnOn() {
  const std::lock_guard lock(mutex_);
  if (receivers_ == 0) callAnother();
}

void ServingThreads::serveCalls() {
  // A file the supervisor creates gets the calling thread's umask, set around the
  // open: a umask of this thread's own.
  if (::unshare(CLONE_FS) != 0) ::_exit(1);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wanted_.wait(lock,
                   [this] { return receivers_ == 0 || crowded_.load(std::memory_order_relaxed); });
      --idle_;
      ++receivers_;
    }
    // Waiting for a call in the kernel (rather than in poll) lets the kernel switch
    // straight between the caller and the supervisor.
    const auto waitFrom = std::chrono::steady_clock::now();
    const std::optional<Call> call = listener_.next();
    if (!call) ::_exit(listener_.unused() ? 0 : 1);
    const bool waited = std::chrono::steady_clock::now() - waitFrom > kWaited;
    // One thread's calls come one after another: only a call from another thread
    // than the last one's may have others waiting behind it. While calls crowd in, one
    // found waiting says they still do, and one waited for that they no longer do:
    // every look at the listener takes the kernel's lock that each call takes too.
    const bool sameCaller = lastCaller_.exchange(call->tid, std::memory_order_relaxed) == call->tid;
    const bool wasCrowded = crowded_.load(std::memory_order_relaxed);
    const bool more = wasCrowded ? !waited : !sameCaller && listener_.callsWaiting();
    {
      const std::lock_guard lock(mutex_);
      --receivers_;
      if (more || wasCrowded) {
        crowded_ = more;
        if (more) callAnother();
      }
    }
    answer_(*call);
  }
}

}  // namespace sandbox
