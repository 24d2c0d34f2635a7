// The conversion of host-clock ticks into nanoseconds, apart from the clock read so
// that it can be checked with the ratios other machines report.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace checks {

__extension__ typedef unsigned __int128 UInt128;

// floor(ticks x numer / denom) through a 128-bit product, which cannot overflow; the
// low 64 bits of the quotient once it passes 2^64 - 1 (some 584 years of clock time).
// A ratio the system failed to report (denominator 0) counts as 1/1 rather than
// dividing by zero.
inline std::uint64_t ticksToNanoseconds(std::uint64_t ticks, platform::Timebase timebase) noexcept {
  // A ratio of one (Linux's) is the identity: no product to take.
  if (timebase.numer == timebase.denom || timebase.denom == 0) return ticks;
  UInt128 product = static_cast<UInt128>(ticks) * timebase.numer;
  // A product within 64 bits (centuries of clock time at the usual ratios) takes the
  // processor's own division rather than the 128-bit routine.
  if (static_cast<std::uint64_t>(product >> 64) == 0) {
    return static_cast<std::uint64_t>(product) / timebase.denom;
  }
  return static_cast<std::uint64_t>(product / timebase.denom);
}

}  // namespace checks
