// The parts of a string that plain ASCII does not take: escapes, multi-byte UTF-8
// characters, control characters and the last bytes of the text.
#include "json/string_scan.h"

#include <cstddef>

#include "json/reader_detail.h"

namespace platform::json::detail {
namespace {

std::uint8_t byteAt(const char* p) noexcept { return static_cast<std::uint8_t>(*p); }

bool isHex(char c) noexcept {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool isSpecial(std::uint8_t c) noexcept { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first byte at or after p that needs a closer look, or end.
const char* nextSpecial(const char* p, const char* end, const char* begin) noexcept {
  p = skipPlain16(p, end);
  for (; end - p >= 8; p += 8) {
    if (std::uint64_t special = specialBytes(load8(p)); special != 0) {
      return p + std::countr_zero(special) / 8;
    }
  }
  if (p == end) return p;
  if (end - begin >= 8) {
    // The last eight bytes of the text, shifted so that p's byte comes first: the
    // zero bytes shifted in count as control characters, so the end is marked too.
    auto remaining = static_cast<unsigned>(end - p);
    std::uint64_t special = specialBytes(load8(end - 8) >> (8 * (8 - remaining)));
    return p + std::countr_zero(special) / 8;
  }
  while (p != end && !isSpecial(byteAt(p))) ++p;
  return p;
}

// The length of the well-formed UTF-8 sequence at p (its lead byte is 0x80 or
// above), or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8Sequence(const char* p, const char* end) noexcept {
  std::uint8_t lead = byteAt(p);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (byteAt(p + 1) < low || byteAt(p + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byteAt(p + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// One escape at p (a backslash); returns the position after it, or null.
const char* escape(const char* p, const char* end) noexcept {
  if (end - p < 2) return nullptr;
  switch (p[1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return p + 2;
    case 'u':
      break;
    default:
      return nullptr;
  }
  if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5])) {
    return nullptr;
  }
  std::uint32_t unit = hex4(p + 2);
  if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a low surrogate alone
  if (unit < 0xD800 || unit > 0xDBFF) return p + 6;
  // A high surrogate stands only as the first half of a pair.
  p += 6;
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !isHex(p[2]) || !isHex(p[3]) ||
      !isHex(p[4]) || !isHex(p[5])) {
    return nullptr;
  }
  unit = hex4(p + 2);
  if (unit < 0xDC00 || unit > 0xDFFF) return nullptr;
  return p + 6;
}

}  // namespace

const char* stringRest(const char* p, const char* end, const char* begin,
                       std::uint8_t& flags) noexcept {
  for (;;) {
    p = nextSpecial(p, end, begin);
    if (p == end) return nullptr;
    std::uint8_t c = byteAt(p);
    if (c == '"') return p;
    if (c == '\\') {
      flags = escapedString;
      p = escape(p, end);
    } else if (c >= 0x80) {
      std::size_t length = utf8Sequence(p, end);
      p = length == 0 ? nullptr : p + length;
    } else {
      return nullptr;  // a control character
    }
    if (p == nullptr) return nullptr;
  }
}

}  // namespace platform::json::detail
