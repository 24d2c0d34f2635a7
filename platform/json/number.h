// Reading a number literal for the parser: exact integers up to 64 bits, correctly
// rounded doubles for the rest.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "platform/json_reader.h"

namespace platform::json::detail {

static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

// Any number literal at p, in a text that ends at `end`: fills the node and returns
// the position after the literal, or null. number() is its shortcut for the common
// literals and must agree with it.
const char* anyNumber(const char* p, const char* end, Node& node) noexcept;

inline bool isDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// 10^0 to 10^22, each exact in a double.
inline constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// What most messages hold: an integer of up to 19 digits, or a decimal fraction of up
// to 19 digits in all (the integer part's leading "0" not counted) with no exponent.
// Anything else goes to anyNumber, which reads the literal again from its start.
inline const char* number(const char* p, const char* end, Node& node) noexcept {
  const char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  const char* const integer = p;
  std::uint64_t significand = 0;
  if (*p == '0') {
    ++p;
  } else {
    do {
      significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
      ++p;
    } while (p != end && isDigit(*p));
  }
  const auto integerDigits = static_cast<std::size_t>(p - integer);
  if (integerDigits > 19) return anyNumber(start, end, node);
  if (p == end || (*p != '.' && (*p | 0x20) != 'e')) {
    // 19 digits at most: below 10^19, within 64 bits.
    if (!negative) {
      node = Node{static_cast<std::uint8_t>(Kind::number), 0, 0, significand};
      return p;
    }
    if (significand <= std::uint64_t{1} << 63) {
      node = Node{static_cast<std::uint8_t>(Kind::number),
                  significand == 0 ? std::uint8_t{0} : negativeNumber, 0,
                  0 - significand};  // "-0" is 0; two's complement
      return p;
    }
    return anyNumber(start, end, node);
  }
  if (*p != '.') return anyNumber(start, end, node);
  const char* const fraction = ++p;
  // Digits counted as anyNumber counts them: a lone leading "0" is not one.
  const std::size_t counted = *integer == '0' ? 0 : integerDigits;
  const char* const full =
      static_cast<std::size_t>(end - p) < 19 - counted ? end : p + (19 - counted);
  while (p != full && isDigit(*p)) {
    significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
    ++p;
  }
  const auto fractionDigits = static_cast<std::size_t>(p - fraction);
  if (fractionDigits == 0 || (p != end && (isDigit(*p) || (*p | 0x20) == 'e')) ||
      significand > std::uint64_t{1} << 53) {
    return anyNumber(start, end, node);
  }
  // Exact: both the significand and 10^fractionDigits (at most 10^19) are doubles, so
  // the one division rounds correctly.
  double value = static_cast<double>(significand) / powersOfTen[fractionDigits];
  node = Node{static_cast<std::uint8_t>(Kind::number), floatingNumber, 0,
              std::bit_cast<std::uint64_t>(negative ? -value : value)};
  return p;
}

}  // namespace platform::json::detail
