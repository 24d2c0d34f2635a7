// Known-good messages of the host, for tests and benchmarks to send as they are or
// changed one member at a time: a control message in either form and a playback
// envelope.
#pragma once

#include <cstddef>
#include <string>

#include "support/json_object.h"

namespace test {

// The state form of a control message, with every required and no optional key.
JsonObject controlState();
// The command form: "shutdown" and the keys it needs.
JsonObject controlShutdown();
// A playback envelope with five viseme weights.
JsonObject envelope();

// A state-form control message padded with an unnamed string member to exactly
// `size` bytes.
std::string controlStateOfSize(std::size_t size);

}  // namespace test
