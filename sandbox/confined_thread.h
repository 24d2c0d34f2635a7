// What the supervisor reads of a confined thread: its memory, its entries in /proc
// and its descriptors. Each read may fail because the thread has gone or abandoned
// its call; the caller checks the notification is still valid before acting on what
// was read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace sandbox::confined_thread {

// 0, or the errno: EFAULT for memory the thread cannot read itself.
int readMemory(pid_t tid, std::uint64_t address, void* out, std::size_t size);
// 0, or the errno: EFAULT for memory the thread cannot write itself. Only for a call
// that still waits, whose memory is as it was when the call was made.
int writeMemory(pid_t tid, std::uint64_t address, const void* data, std::size_t size);

struct PathText {
  std::string text;
  int error = 0;  // EFAULT, or ENAMETOOLONG without a NUL within PATH_MAX bytes
};
// The NUL-terminated path at `address`, as the kernel would copy it.
PathText readPath(pid_t tid, std::uint64_t address);

// The text of a link, magic links in /proc included; absent with errno set.
std::optional<std::string> readLink(const std::string& path);

// The thread's group (its process) and umask, as /proc/TID/status gives them.
std::optional<pid_t> threadGroupOf(pid_t tid);
std::optional<mode_t> umaskOf(pid_t tid);
// What tells one run of a program in process `pid` from another: its name and start
// time (an exec changes the one, a new process with the same id the other), from its
// "stat", which is readable for every process.
std::optional<std::string> runOf(pid_t pid);

std::string procEntry(pid_t tid, std::string_view leaf);

// The thread's descriptor `fd`, shared with it: the same open file. Empty with `error`
// set when the thread or the descriptor is gone.
platform::UniqueFd takeDescriptor(pid_t tid, int fd, int& error);

}  // namespace sandbox::confined_thread
