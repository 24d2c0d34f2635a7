// Fresh random UUIDs in their canonical text form: 36 upper-case hexadecimal digits
// in groups 8-4-4-4-12 (version 4, RFC 4122 variant).
// macOS: NSUUID. Linux: 16 bytes from getrandom.
#pragma once

#include <string>

namespace platform {

// Throws std::system_error only if the system has no randomness to give.
std::string newUUID();

}  // namespace platform
