// The host clock: never backwards, within one thread or across threads, also while
// the first calls race to read the conversion ratio; and the 128-bit conversion.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "checks/host_clock.h"
#include "support/plugin_library.h"

namespace test {
namespace {

std::uint64_t bootTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
         static_cast<std::uint64_t>(now.tv_nsec);
}

TEST(HostClock, ReadsTheBootTimeClockInNanoseconds) {
  std::uint64_t before = bootTimeNs();
  std::uint64_t reading = plugin().hostTimeNs();
  std::uint64_t after = bootTimeNs();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

TEST(HostClock, ConcurrentFirstCallsNeverGoBack) {
  constexpr int threads = 8;
  constexpr int readsEach = 2000;
  std::latch start(threads);
  // Every thread publishes its latest reading; a reading taken after seeing another
  // thread's published one may not be smaller.
  std::atomic<std::uint64_t> published{0};
  std::atomic<int> backwards{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      std::uint64_t previous = 0;
      for (int i = 0; i < readsEach; ++i) {
        std::uint64_t seen = published.load(std::memory_order_acquire);
        std::uint64_t now = plugin().hostTimeNs();
        if (now < previous || now < seen) ++backwards;
        previous = now;
        std::uint64_t expected = seen;
        while (expected < now &&
               !published.compare_exchange_weak(expected, now, std::memory_order_release)) {
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_GT(published.load(), 0u);
}

TEST(HostClock, ConversionIsExactThrough128Bits) {
  using checks::ticksToNanoseconds;
  struct Case {
    std::uint64_t ticks;
    std::uint32_t numer, denom;
    std::uint64_t nanoseconds;
  };
  const Case cases[] = {
      {0, 1, 1, 0},
      {123456789, 1, 1, 123456789},
      {UINT64_MAX, 1, 1, UINT64_MAX},
      {UINT64_MAX, 7, 7, UINT64_MAX},
      {UINT64_MAX, 0, 7, 0},
      // A 24 MHz tick counter: 125/3 ns per tick, truncated.
      {1, 125, 3, 41},
      {3, 125, 3, 125},
      {24'000'000, 125, 3, 1'000'000'000},
      // ticks x numer overflows 64 bits; the quotient does not.
      {UINT64_MAX / 2, 4, 8, UINT64_MAX / 4},
      {UINT64_MAX, 3, 5, 11068046444225730969ULL},
      // Past 2^64 - 1 only the low 64 bits remain.
      {UINT64_MAX, 2, 1, UINT64_MAX - 1},
      // No ratio reported: read as 1/1, never a division by zero.
      {77, 0, 0, 77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticksToNanoseconds(c.ticks, {c.numer, c.denom}), c.nanoseconds)
        << c.ticks << " x " << c.numer << " / " << c.denom;
  }
}

}  // namespace
}  // namespace test
