// Reading a number literal for the parser: exact integers up to 64 bits, correctly
// rounded doubles for the rest.
#pragma once

#include "platform/json_reader.h"

namespace platform::json::detail {

// The number at p (anything else is refused), in a text that ends at `end`. Fills the
// node; returns the position after the literal, or null.
const char* number(const char* p, const char* end, Node& node) noexcept;

}  // namespace platform::json::detail
