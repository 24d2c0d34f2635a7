// UTF-8 well-formedness as RFC 3629 defines it: no overlong forms, no surrogates, no
// code point above U+10FFFF. Portable; the same on every system. The one definition
// of it: the JSON reader checks its strings' multi-byte characters with
// utf8SequenceLength too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Whether all of `bytes` is well-formed UTF-8.
bool isValidUTF8(std::string_view bytes) noexcept;

// The length of the well-formed sequence at p, whose lead byte is 0x80 or above, in
// the bytes up to `end`; 0 when it is not well-formed or runs past `end`.
inline std::size_t utf8SequenceLength(const char* p, const char* end) noexcept {
  auto byteAt = [p](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  const std::uint8_t lead = byteAt(0);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation byte, an overlong lead (0xC0, 0xC1) or 0xF5 and above
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (byteAt(1) < low || byteAt(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byteAt(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace platform
