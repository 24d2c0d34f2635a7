// The one owner of a file descriptor: closes it when it goes, moves but never copies.
// POSIX; the same on every system.
#pragma once

#include <unistd.h>

#include "platform/unique_handle.h"

namespace platform {

struct DescriptorTraits {
  using Handle = int;
  static constexpr int empty() noexcept { return -1; }
  static constexpr bool owns(int fd) noexcept { return fd >= 0; }
  static void release(int fd) noexcept { ::close(fd); }
};

using UniqueFd = UniqueHandle<DescriptorTraits>;

}  // namespace platform
