// Scanning a string for the parser. Plain ASCII, the bulk of most texts, is passed
// over eight bytes at a time; the bytes that need a closer look (the closing quote,
// a backslash, a control character, a byte of a multi-byte character) are found in
// the same test.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/json_reader.h"

namespace platform::json::detail {

static_assert(std::endian::native == std::endian::little,
              "strings are read eight bytes at a time, lowest address first");

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highBits = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// A high bit set in the byte of every '"', '\\', control character or non-ASCII byte
// of x. Bytes above the lowest marked one may be marked falsely (a subtraction
// borrows only from a byte that is itself marked), so only the lowest mark is used.
inline std::uint64_t specialBytes(std::uint64_t x) noexcept {
  return (((x ^ (ones * '"')) - ones) | ((x ^ (ones * '\\')) - ones) | (x - ones * 0x20) | x) &
         highBits;
}

// The rest of a string from p, a byte that needs a closer look or one of the last
// seven of the text: the position of its closing quote, or null when the string is
// invalid or unterminated. Sets `flags` to escapedString when it meets a backslash.
const char* stringRest(const char* p, const char* end, const char* begin,
                       std::uint8_t& flags) noexcept;

// The string whose opening quote is at p, in the text [begin, end). Fills the node;
// returns the position after the closing quote, or null.
inline const char* string(const char* p, const char* end, const char* begin, Node& node) noexcept {
  const char* const body = p + 1;
  std::uint8_t flags = 0;
  for (p = body;; p += 8) {
    if (end - p < 8) {
      p = stringRest(p, end, begin, flags);
      break;
    }
    if (std::uint64_t special = specialBytes(load8(p)); special != 0) {
      p += std::countr_zero(special) / 8;
      if (*p != '"') p = stringRest(p, end, begin, flags);
      break;
    }
  }
  if (p == nullptr) return nullptr;
  node = Node{static_cast<std::uint8_t>(Kind::string), flags, static_cast<std::uint32_t>(p - body),
              static_cast<std::uint64_t>(body - begin)};
  return p + 1;
}

}  // namespace platform::json::detail
