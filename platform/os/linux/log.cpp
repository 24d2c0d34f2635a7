#include "platform/log.h"

#include <unistd.h>

#include <string>

namespace platform {

void logLine(std::string_view text) noexcept {
  try {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // One write per line so that lines from several threads stay whole.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  } catch (...) {
    // Logging never takes the caller down.
  }
}

}  // namespace platform
