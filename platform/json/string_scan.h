// Scanning a string for the parser. Plain ASCII, the bulk of most texts, is passed
// over sixteen bytes at a time where the processor has 16-byte vectors (SSE2, part
// of every x86-64 processor), and eight at a time otherwise and near the end of the
// text; the bytes that need a closer look (the closing quote, a backslash, a control
// character, a byte of a multi-byte character) are found in the same test.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
inline constexpr bool wideScan = true;

// A bit set for every '"', '\\', control character or non-ASCII byte of the 16 at p;
// exact, unlike specialBytes.
inline unsigned specialBytes16(const char* p) noexcept {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // As signed bytes, the non-ASCII ones lie below 0 and so below ' ' too.
  const __m128i marked = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
      _mm_cmplt_epi8(x, _mm_set1_epi8(' ')));
  return static_cast<unsigned>(_mm_movemask_epi8(marked));
}
#else
inline constexpr bool wideScan = false;
#endif

// From p, past the plain bytes sixteen at a time while sixteen are left (where
// wideScan): the first byte that needs a closer look when sixteen or more are left
// from it, else a position with fewer than sixteen left.
inline const char* skipPlain16(const char* p, [[maybe_unused]] const char* end) noexcept {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    if (unsigned special = specialBytes16(p); special != 0) return p + std::countr_zero(special);
  }
#endif
  return p;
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
  p = skipPlain16(body, end);
  if (wideScan && end - p >= 16) {
    if (*p != '"') p = stringRest(p, end, begin, flags);
  } else {
    for (;; p += 8) {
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
  }
  if (p == nullptr) return nullptr;
  node = Node{static_cast<std::uint8_t>(Kind::string), flags, static_cast<std::uint32_t>(p - body),
              static_cast<std::uint64_t>(body - begin)};
  return p + 1;
}

}  // namespace platform::json::detail
