/*
 * Reads the continuous clock in nanoseconds and places wall-clock times on it.
 */
#include "receiver/host_clock.h"

#include "platform/clock.h"

namespace receiver {

std::uint64_t hostClockNs() noexcept {
  __extension__ using Wide = unsigned __int128;
  static const platform::Timebase timebase = platform::continuousTimebase();
  const Wide ticks = platform::continuousTicks();
  // Multiplied in 128 bits before dividing: 24 ticks at 125/3 give exactly 1000 ns.
  return static_cast<std::uint64_t>(ticks * timebase.numer / timebase.denom);
}

std::uint64_t hostTimeOfWallClock(std::uint64_t wallNs) noexcept {
  // The wall clock read between two host clock reads stands for their midpoint.
  const std::uint64_t before = hostClockNs();
  const std::uint64_t wallNow = platform::wallClockNs();
  const std::uint64_t after = hostClockNs();
  const std::uint64_t hostNow = before + (after - before) / 2;
  if (wallNs >= wallNow) return hostNow + (wallNs - wallNow);
  const std::uint64_t age = wallNow - wallNs;
  // With hostNow 1020 and wallNow 5000, a wallNs of 4900 gives 920; an age beyond hostNow gives 0.
  return age <= hostNow ? hostNow - age : 0;
}

}  // namespace receiver
