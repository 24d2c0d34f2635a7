// The host clock: the continuous monotonic clock that playback envelopes name
// "mach-continuous-ns-v1", in nanoseconds.
#include "checks/host_clock.h"

#include <mutex>

#include "checks/validators.h"

namespace kobal::checks {
namespace {

// The clock's conversion ratio, read from the system once per process; callers that
// arrive while it is read wait for it.
std::once_flag timebaseRead;
platform::Timebase timebase{};

}  // namespace

std::uint64_t hostTimeNs() noexcept {
  std::call_once(timebaseRead, [] { timebase = platform::continuousTimebase(); });
  return ticksToNanoseconds(platform::continuousTicks(), timebase);
}

}  // namespace kobal::checks
