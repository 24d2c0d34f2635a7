// Waiting across processes for a 64-bit counter in shared memory to change, and
// waking those who wait: the frame stream's sequence word, which the producer's
// process writes and readers in other processes map. On Linux a futex on the word's
// low 32 bits (the platforms are little-endian), not private, so that it reaches every
// process that maps the same file, whichever mapping it waits through.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Wakes every thread waiting on `word` in any process. Changes nothing in memory; a
// system call (well under a microsecond when nobody waits).
void wakeSequenceWaiters(const std::atomic<std::uint64_t>& word) noexcept;

// Waits until `word` may no longer hold `seen`, a wake comes, or `limit` passes. May
// return early (a signal, a wake for another value): the caller reads the word again.
// Works on a read-only mapping.
void waitSequenceChange(const std::atomic<std::uint64_t>& word, std::uint64_t seen,
                        std::chrono::nanoseconds limit) noexcept;

}  // namespace platform
