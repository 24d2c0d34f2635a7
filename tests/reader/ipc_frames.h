// What both halves of the two-process frame test agree on.
#pragma once

#include <cstdint>

namespace kobal::test {

// Rows of 240 bytes (30 words), padded to 256: the padding is checked too.
inline constexpr std::uint32_t kIpcWidth = 60;
inline constexpr std::uint32_t kIpcHeight = 64;

}  // namespace kobal::test
