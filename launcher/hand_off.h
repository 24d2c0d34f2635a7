// The argument vector the launcher hands to the sandbox runner:
//   runner, "-p", profile, engine path, the launcher's own arguments (argv[1] on,
//   unchanged), "-disableaudio", "-logFile", log path, null.
// The launcher's argv[0] is not passed on. Room is made for argc + 8 entries, at
// least one more than is used, so the vector always ends in a null.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

class HandOffArguments {
 public:
  // Everything up to "-logFile"; the log path follows with setLogPath.
  HandOffArguments(std::string_view runner, std::string_view profile, std::string_view enginePath,
                   int argc, const char* const* argv);
  HandOffArguments(HandOffArguments&&) = default;
  HandOffArguments& operator=(HandOffArguments&&) = default;
  HandOffArguments(const HandOffArguments&) = delete;
  HandOffArguments& operator=(const HandOffArguments&) = delete;
  ~HandOffArguments() = default;

  void setLogPath(std::string_view logPath);

  const std::vector<std::string>& entries() const { return entries_; }

  // The null-terminated vector for execv, over the entries.
  char* const* argv();

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace launcher
