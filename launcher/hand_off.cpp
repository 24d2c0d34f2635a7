/*
 * Gathers the argument strings, then lends them out as the pointer array that execv takes.
 * setLogPath must come before argv, which points only at the entries present when it is called.
 */
#include "hand_off.h"

#include <algorithm>

namespace launcher {

HandOffArguments::HandOffArguments(std::string_view runner, std::string_view profile,
                                   std::string_view enginePath, int argc, const char* const* argv)
    : pointers_(static_cast<std::size_t>(std::max(argc, 0)) + 8, nullptr) {
  // With argc 3 there are 11 slots for 9 strings: seven fixed ones and two of the launcher's own.
  entries_.reserve(pointers_.size());
  entries_.emplace_back(runner);
  entries_.emplace_back("-p");
  entries_.emplace_back(profile);
  entries_.emplace_back(enginePath);
  for (int i = 1; i < argc; ++i) entries_.emplace_back(argv[i]);
  entries_.emplace_back("-disableaudio");
  entries_.emplace_back("-logFile");
}

void HandOffArguments::setLogPath(std::string_view logPath) { entries_.emplace_back(logPath); }

// Refilled on each call, as adding an entry can move the strings; the result holds only until the
// entries change.
char* const* HandOffArguments::argv() {
  std::fill(pointers_.begin(), pointers_.end(), nullptr);
  // The last slot stays null whatever was added.
  const auto used = static_cast<std::ptrdiff_t>(std::min(entries_.size(), pointers_.size() - 1));
  std::transform(entries_.begin(), entries_.begin() + used, pointers_.begin(),
                 [](std::string& entry) { return entry.data(); });
  return pointers_.data();
}

}  // namespace launcher
