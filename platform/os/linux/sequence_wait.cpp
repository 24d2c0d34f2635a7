#include "platform/sequence_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

static_assert(sizeof(std::atomic<std::uint64_t>) == 8 && alignof(std::atomic<std::uint64_t>) >= 4);

// The word's low half: the counter's low bits, which change with every store.
const std::uint32_t* lowHalf(const std::atomic<std::uint64_t>& word) noexcept {
  return reinterpret_cast<const std::uint32_t*>(&word);
}

}  // namespace

void wakeSequenceWaiters(const std::atomic<std::uint64_t>& word) noexcept {
  ::syscall(SYS_futex, lowHalf(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void waitSequenceChange(const std::atomic<std::uint64_t>& word, std::uint64_t seen,
                        std::chrono::nanoseconds limit) noexcept {
  if (limit <= std::chrono::nanoseconds::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((limit - seconds).count())};
  // The kernel compares the low half with `seen`'s and sleeps only while they agree,
  // atomically with the wake's check, so that no store and wake in between is missed.
  ::syscall(SYS_futex, lowHalf(word), FUTEX_WAIT, static_cast<std::uint32_t>(seen), &timeout,
            nullptr, 0);
}

}  // namespace platform
