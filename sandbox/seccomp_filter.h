// The system-call filter of the confined program: network sockets and the calls
// that would go around the supervisor fail with EPERM, the calls the supervisor
// answers wait for it.
#pragma once

#include <span>

#include "platform/unique_fd.h"

namespace sandbox::seccomp {

// The kernel can hand system calls to a supervisor (seccomp user notification).
bool userNotificationAvailable();

// Installs the filter on the calling thread (no_new_privs must be set) and returns
// the listener on which the calls in `supervised` arrive. Throws Failure.
platform::UniqueFd installFilter(std::span<const int> supervised);

}  // namespace sandbox::seccomp
