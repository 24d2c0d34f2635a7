/*
 * Builds the runner's error texts, throws them and writes them to standard error.
 */
#include "failure.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sandbox {

void failWithErrno(std::string_view what, int error, int exitStatus) {
  throw Failure(std::string(what) + ": " + std::strerror(error), exitStatus);
}

void report(std::string_view reason) {
  std::string line = "sandbox-exec: ";
  line += reason;
  line += '\n';
  // One write, so that the line arrives whole.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

std::string printable(std::string_view text) {
  std::string result;
  for (const char c : text) {
    // Unsigned, so that bytes of 0x80 and above, as in UTF-8 text, do not compare as negative and
    // pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // Backslash, x, two digits and the NUL: a newline becomes \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      result += escaped;
    } else {
      result.push_back(c);
    }
  }
  return result;
}

}  // namespace sandbox
