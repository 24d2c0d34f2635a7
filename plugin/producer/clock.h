// The producer's monotonic clock, in seconds (it spaces the status reports). The
// system's, unless a test of the producer's internals has put in a clock of its own,
// so that the timing rules are checked without waiting for real time to pass.
#pragma once

namespace producer {

using MonotonicClock = double (*)() noexcept;

double monotonicSeconds() noexcept;
// `clock` from now on; null puts the system's back.
void setMonotonicClock(MonotonicClock clock) noexcept;

}  // namespace producer
