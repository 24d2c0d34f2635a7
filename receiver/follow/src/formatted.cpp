/*
 * Formats into a 512-byte stack buffer, where vsnprintf keeps the last byte for the terminating
 * null.
 */
#include "receiver/formatted.h"

#include <cstdarg>
#include <cstdio>

namespace receiver {

std::string formatted(const char* pattern, ...) {
  char line[512];
  va_list values;
  va_start(values, pattern);
  std::vsnprintf(line, sizeof line, pattern, values);
  va_end(values);
  return line;
}

}  // namespace receiver
