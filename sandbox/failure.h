// Why the runner cannot go on. main turns it into the one "sandbox-exec: " line on
// standard error and the exit status; nothing has run unconfined by then.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sandbox {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& reason, int exitStatus = 1)
      : std::runtime_error(reason), exitStatus_(exitStatus) {}
  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};

// One "sandbox-exec: " line on standard error.
void report(std::string_view reason);

// `what` followed by ": " and the system's text for `error`.
[[noreturn]] void failWithErrno(std::string_view what, int error, int exitStatus = 1);

// `text` made safe for the one-line message: control bytes become \xNN.
std::string printable(std::string_view text);

}  // namespace sandbox
