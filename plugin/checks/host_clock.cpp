// The host clock: the continuous monotonic clock that playback envelopes name
// "mach-continuous-ns-v1", in nanoseconds.
#include "checks/host_clock.h"

#include "checks/validators.h"

namespace checks {

std::uint64_t hostTimeNs() noexcept {
  // The clock's conversion ratio, read from the system once per process; callers that
  // arrive while it is read wait for it. A function-local static costs one load of its
  // guard on later calls, where std::call_once calls into the C library every time.
  static const platform::Timebase timebase = platform::continuousTimebase();
  return ticksToNanoseconds(platform::continuousTicks(), timebase);
}

}  // namespace checks
