// The player's log lines that a host can make repeat without end, one per line of
// input (a flood of bad lines wrote 9.8 MB per 100,000). Of each kind the first few
// lines in a second are logged; the rest are counted, and the count is logged once
// that second is over. Used by the scripts' thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class RepeatLimiter {
 public:
  static constexpr std::size_t kLinesPerSecond = 5;
  enum Kind : std::size_t { overlongLine, invalidLine, staleControl, kKinds };

  // Logs `line`, of `kind`, unless kLinesPerSecond of that kind were logged in the
  // second now running. `now`: seconds on a clock that never goes back.
  void log(Kind kind, std::string_view line, double now);
  // Logs the count of each kind held back in a second that is over, or with
  // `everything`, in the second that is still running too.
  void flush(double now, bool everything = false);

 private:
  struct Window {
    double start = 0;
    std::size_t logged = 0;
    std::uint64_t heldBack = 0;
    std::string last;  // the last line held back
  };
  void close(Window& window, double now);
  std::array<Window, kKinds> windows_{};
};

}  // namespace engine
