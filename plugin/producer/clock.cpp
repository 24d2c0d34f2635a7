#include "producer/clock.h"

#include <atomic>

#include "platform/clock.h"

namespace producer {
namespace {

// Read from the GPU's thread and the scripts' thread alike.
std::atomic<MonotonicClock> chosen{nullptr};

}  // namespace

double monotonicSeconds() noexcept {
  const MonotonicClock clock = chosen.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : platform::monotonicSeconds();
}

void setMonotonicClock(MonotonicClock clock) noexcept {
  chosen.store(clock, std::memory_order_release);
}

}  // namespace producer
