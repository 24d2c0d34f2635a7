// What goes wrong when the host starts and drives a renderer, each kind with a text
// for the user that names the folder, file or process concerned.
#pragma once

#include <stdexcept>
#include <string>

namespace receiver {

enum class ControlErrorKind {
  noHome,         // the user has no entry in the password database
  folder,         // a folder of the renderer's cannot be made or opened (a link stands there)
  sessionExists,  // the session directory is there already
  noLauncher,     // no executable renderer-launcher in the bundle
  noRunner,       // the sandbox runner the launcher runs is missing
  cannotStart,    // the launcher could not be started (a pipe, the spawn)
  badText,        // a message text is not valid UTF-8 or a number is not finite
};

class ControlError : public std::runtime_error {
 public:
  ControlError(ControlErrorKind kind, const std::string& what)
      : std::runtime_error(what), kind_(kind) {}
  ControlErrorKind kind() const noexcept { return kind_; }

 private:
  ControlErrorKind kind_;
};

}  // namespace receiver
