// The system-call filter of the confined program: network and local datagram sockets,
// the calls that would go around the supervisor, System V IPC, key calls, file leases
// and terminal input injection fail with EPERM; the calls the supervisor answers wait
// for it.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/unique_fd.h"

namespace sandbox::seccomp {

// The architecture whose system-call table the filter reads calls by.
#if defined(__x86_64__)
inline constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the sandbox runner knows the system calls of x86-64 and AArch64 only"
#endif

// The kernel can hand system calls to a supervisor (seccomp user notification).
bool userNotificationAvailable();

// The filter's program, for the calls as installFilter takes them. Throws Failure,
// also for a call in both lists or in one of them and among those the filter refuses.
std::vector<sock_filter> buildFilter(std::span<const int> supervised,
                                     std::span<const int> supervisedUnlessSelf);

// Installs the filter on the calling thread (no_new_privs must be set) and returns
// the listener on which the calls in `supervised` arrive, and those in
// `supervisedUnlessSelf` whose first argument, a process id, is not 0. Throws Failure.
platform::UniqueFd installFilter(std::span<const int> supervised,
                                 std::span<const int> supervisedUnlessSelf);

}  // namespace sandbox::seccomp
