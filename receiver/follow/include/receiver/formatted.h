// printf-style text for the reports of the stream's figures that the reader's command
// and the host stand-in print. Needs only the C library.
#pragma once

#include <string>

namespace receiver {

// The text `pattern` makes of the values, cut at 511 bytes (a report line is shorter).
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* pattern, ...);

}  // namespace receiver
