// The parts of a string that plain ASCII does not take: escapes, multi-byte UTF-8
// characters, control characters and the last bytes of the text.
#include "json/string_scan.h"

#include <cstddef>

#include "json/reader_detail.h"
#include "platform/utf8.h"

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

// One escape at p (a backslash); returns the position after it, or null.
const char* escape(const char* p, const char* end) noexcept {
  if (end - p < 2) return nullptr;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return p + 2;
    case 'u': break;
    default: return nullptr;
  }
  if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5])) {
    return nullptr;
  }
  std::uint32_t unit = hex4(p + 2);
  if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a low surrogate alone
  if (unit < 0xD800 || unit > 0xDBFF) return p + 6;
  // A high surrogate stands only as the first half of a pair.
  p += 6;
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) ||
      !isHex(p[5])) {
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
      std::size_t length = utf8SequenceLength(p, end);
      p = length == 0 ? nullptr : p + length;
    } else {
      return nullptr;  // a control character
    }
    if (p == nullptr) return nullptr;
  }
}

}  // namespace platform::json::detail
