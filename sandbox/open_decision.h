// Whether the rules let an open with these flags have the file at a real path: the
// supervisor's decision for open, creat, openat and openat2, apart from how the path
// was found and what is then opened.
#pragma once

#include <cstdint>
#include <string>

#include "rules.h"

namespace sandbox {

// The kernel's own O_TMPFILE bit; the C library's O_TMPFILE and __O_TMPFILE also
// carry O_DIRECTORY.
inline constexpr std::uint64_t kTmpFile = 020000000;

struct OpenDecision {
  bool allowed;
  bool withoutCreate;  // only an existing file may be opened
};

OpenDecision decideOpen(const Rules& rules, std::uint64_t flags, const std::string& path);

}  // namespace sandbox
