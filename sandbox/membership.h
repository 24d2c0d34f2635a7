// Which processes belong to the sandbox: the program and every process it started,
// as the kernel sees it. The kernel's signal scope (Landlock) lets the supervisor
// signal exactly the processes of its own domain and the ones nested in it, so a
// signal 0 from the supervisor tells.
#pragma once

#include <sys/types.h>

namespace sandbox {

// `pid` (a process or a thread) is one of the sandbox's, and not the supervisor.
bool isSandboxProcess(pid_t pid);

}  // namespace sandbox
