// The kernel's own confinement (Landlock) of every file operation by the same rules
// the supervisor answers with, so that nothing the supervisor does not answer gets
// through. Landlock refuses with the kernel's errno (EACCES, or EXDEV for links and
// renames across rules).
#pragma once

#include "path_objects.h"
#include "platform/unique_fd.h"
#include "rules.h"

namespace sandbox::landlock {

// The kernel's Landlock ABI version; 0 when it has none or it is disabled.
int abiVersion();

// The oldest ABI the rules can be enforced with: 6, the first to scope signals and
// abstract local socket names to the sandbox (3 confines truncation, 4 TCP ports).
constexpr int kMinimumAbi = 6;

class Ruleset {
 public:
  // The rules made on `objects`, the paths' objects. Throws Failure when the kernel
  // refuses the ruleset.
  Ruleset(const Rules& rules, PathObjects& objects);

  // Adds a layer, made of these rules, to the calling thread's domain; each layer
  // nests inside the ones before. Sets no_new_privs first, as the kernel demands.
  void restrictSelf() const;

 private:
  platform::UniqueFd fd_;
};

}  // namespace sandbox::landlock
