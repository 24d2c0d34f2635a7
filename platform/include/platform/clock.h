// Clocks the system reads.
// - monotonicSeconds: CLOCK_MONOTONIC as seconds + nanoseconds / 1e9 (status spacing).
// - wallClockNs: CLOCK_REALTIME in nanoseconds since the Unix epoch (frame stamps).
// - continuousTicks and continuousTimebase: the host clock, a monotonic system-wide
//   counter that keeps counting in sleep, and the ratio that turns its ticks into
//   nanoseconds. macOS: mach_continuous_time and mach_timebase_info. Linux:
//   CLOCK_BOOTTIME in nanoseconds with a timebase of 1/1.
#pragma once

#include <cstdint>

namespace platform {

double monotonicSeconds() noexcept;
std::uint64_t wallClockNs() noexcept;

struct Timebase {
  std::uint32_t numer;
  std::uint32_t denom;
};
std::uint64_t continuousTicks() noexcept;
Timebase continuousTimebase() noexcept;

}  // namespace platform
