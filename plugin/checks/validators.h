// The two message validators and the host clock behind the contract-check exports.
// Stateless apart from two process-wide one-time flags (the unsupported-command log
// line and the clock's conversion ratio); callable from any thread at once, and they
// take no lock of the frame producer.
#pragma once

#include <cstdint>

namespace checks {

// Whether the text is a valid control message.
bool validControl(const char* input);
// Whether the text is a valid playback envelope.
bool validSpeech(const char* input);
// The host clock in nanoseconds.
std::uint64_t hostTimeNs() noexcept;

}  // namespace checks
