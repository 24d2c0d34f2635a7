/*
 * Keeps repeated log lines from flooding the log: each kind has a window with a quota of lines,
 * and what exceeds it is counted and summed up in one line when the window closes.
 */
#include "engine/repeat_limiter.h"

#include "engine/log_file.h"

namespace engine {
namespace {

constexpr double kWindowSeconds = 1.0;

}  // namespace

void RepeatLimiter::log(Kind kind, std::string_view line, double now) {
  Window& window = windows_[kind];
  if (now - window.start >= kWindowSeconds) close(window, now);
  if (window.logged < kLinesPerSecond) {
    ++window.logged;
    logLine(line);
  } else {
    ++window.heldBack;
    window.last = line;
  }
}

// Needed because log() closes a window only when another line of its kind arrives.
void RepeatLimiter::flush(double now, bool everything) {
  for (Window& window : windows_) {
    if (window.heldBack != 0 && (everything || now - window.start >= kWindowSeconds)) {
      close(window, now);
    }
  }
}

void RepeatLimiter::close(Window& window, double now) {
  if (window.heldBack != 0) {
    logLine("held back " + std::to_string(window.heldBack) +
            " more lines like this one in the last second: " + window.last);
  }
  window = Window{.start = now, .logged = 0, .heldBack = 0, .last = {}};
}

}  // namespace engine
