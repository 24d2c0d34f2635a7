/*
 * Reads Linux's clocks through clock_gettime, giving monotonic time as seconds in a double, wall
 * and continuous time as integer nanoseconds.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

std::uint64_t nanoseconds(clockid_t clock) noexcept {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

double monotonicSeconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::uint64_t wallClockNs() noexcept { return nanoseconds(CLOCK_REALTIME); }

// CLOCK_BOOTTIME keeps counting while the system is suspended; CLOCK_MONOTONIC does not.
std::uint64_t continuousTicks() noexcept { return nanoseconds(CLOCK_BOOTTIME); }

// One to one, because continuousTicks() already counts nanoseconds.
Timebase continuousTimebase() noexcept { return Timebase{1, 1}; }

}  // namespace platform
