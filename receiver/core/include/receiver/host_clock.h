// The host clock that playback envelopes name ("mach-continuous-ns-v1"): the
// continuous clock in nanoseconds (Linux: CLOCK_BOOTTIME), which keeps counting in
// sleep. A frame stream stamps its frames with the wall clock; these put such a stamp
// on the host clock, so that a host lines frames up with its speech on one clock.
#pragma once

#include <cstdint>

namespace receiver {

inline constexpr const char* kHostClockName = "mach-continuous-ns-v1";

// Now on the host clock.
std::uint64_t hostClockNs() noexcept;

// The wall-clock instant `wallNs` (CLOCK_REALTIME, ns since the epoch) on the host
// clock, through the two clocks' difference sampled now (a wall clock stepped since
// the instant moves it with the step); 0 for an instant before the host clock began.
std::uint64_t hostTimeOfWallClock(std::uint64_t wallNs) noexcept;

}  // namespace receiver
