/*
 * Prints printf-style messages to stderr behind the program's identifier; callers supply the
 * newline.
 */
#include "host/say.h"

#include <cstdarg>
#include <cstdio>

#include "kobal/identifiers.h"

namespace host {

void say(const char* format, ...) {
  std::fprintf(stderr, "%s: ", kobal::kHostBundleIdentifier);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

}  // namespace host
