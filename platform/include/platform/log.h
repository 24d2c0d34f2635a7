// The system log. Each call is one line, the text exactly as given; lines from
// several threads never interleave.
// macOS: NSLog. Linux: one write(2) of the text and a newline to standard error.
#pragma once

#include <string_view>

namespace platform {

void logLine(std::string_view text) noexcept;

}  // namespace platform
