// Number literals: an integral literal within 64 bits is held exactly; every other
// literal becomes the correctly rounded double, through an exact shortcut where one
// rounding suffices and std::from_chars elsewhere.
#include "json/number.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace platform::json::detail {
namespace {

static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

bool isDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// For a floating literal that std::from_chars found out of range: whether its value
// is too large (rather than too small) for a double. Its digits begin at `digits`,
// the integer part ends at `integerEnd`, the literal at `end`.
bool tooLarge(const char* digits, const char* integerEnd, const char* end) noexcept {
  // The value is 0.dddd x 10^magnitude with a non-zero first digit.
  std::int64_t magnitude;
  const char* p = integerEnd;
  if (*digits != '0') {
    magnitude = integerEnd - digits;
  } else {
    magnitude = 0;
    if (p < end && *p == '.') {
      for (++p; p < end && *p == '0'; ++p) --magnitude;
    }
  }
  while (p < end && (*p | 0x20) != 'e') ++p;
  if (p == end) return magnitude > 0;
  ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  constexpr std::int64_t saturated = std::int64_t{1} << 40;  // beyond any text's digits
  std::int64_t exponent = 0;
  for (; p < end && exponent < saturated; ++p) exponent = exponent * 10 + (*p - '0');
  return magnitude + (negative ? -exponent : exponent) > 0;
}

// Decimal digits from p; accumulates them into `value` while fewer than 19 have been
// seen (`count`, which counts all of them).
const char* digits(const char* p, const char* end, std::uint64_t& value, std::size_t& count) noexcept {
  const char* const start = p;
  const std::size_t room = count < 19 ? 19 - count : 0;
  const char* const full = static_cast<std::size_t>(end - p) < room ? end : p + room;
  std::uint64_t accumulated = value;
  for (; p != full && isDigit(*p); ++p) {
    accumulated = accumulated * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  value = accumulated;
  if (p == full) {
    while (p != end && isDigit(*p)) ++p;
  }
  count += static_cast<std::size_t>(p - start);
  return p;
}

// 10^0 to 10^22, each exact in a double.
constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Any number literal, the way the shortcuts in number() must agree with.
const char* anyNumber(const char* p, const char* end, Node& node) noexcept {
  const char* start = p;
  bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  const char* integer = p;
  std::uint64_t significand = 0;  // the first 19 digits, fraction included
  std::size_t count = 0;
  p = *p == '0' ? p + 1 : digits(p, end, significand, count);
  const char* integerEnd = p;
  std::size_t fractionDigits = 0;
  std::int64_t exponent = 0;
  bool floating = false;
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    std::size_t before = count;
    p = digits(p, end, significand, count);
    fractionDigits = count - before;
    floating = true;
  }
  if (p != end && (*p | 0x20) == 'e') {
    ++p;
    bool negativeExponent = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    constexpr std::int64_t saturated = 1'000'000;  // far beyond any double
    for (; p != end && isDigit(*p); ++p) {
      if (exponent < saturated) exponent = exponent * 10 + (*p - '0');
    }
    if (negativeExponent) exponent = -exponent;
    floating = true;
  }
  node.kind = static_cast<std::uint8_t>(Kind::number);
  if (!floating) {
    constexpr std::string_view largest = "18446744073709551615";  // 2^64 - 1
    auto length = static_cast<std::size_t>(integerEnd - integer);
    if (length < largest.size() ||
        (length == largest.size() && std::string_view(integer, length) <= largest)) {
      std::uint64_t value = length < largest.size()
                                ? significand
                                : significand * 10 + static_cast<std::uint64_t>(integer[19] - '0');
      if (!negative) {
        node.flags = 0;
        node.payload = value;
        return p;
      }
      if (value <= std::uint64_t{1} << 63) {
        node.flags = value == 0 ? 0 : negativeNumber;  // "-0" is 0
        node.payload = 0 - value;                      // two's complement
        return p;
      }
    }
  }
  node.flags = floatingNumber;
  // Exact shortcut: a significand up to 2^53 and a power of ten up to 10^22 are both
  // doubles, so one multiplication or division rounds correctly.
  std::int64_t scale = exponent - static_cast<std::int64_t>(fractionDigits);
  if (count <= 19 && significand <= std::uint64_t{1} << 53 && scale >= -22 && scale <= 22) {
    double value = static_cast<double>(significand);
    value = scale < 0 ? value / powersOfTen[-scale] : value * powersOfTen[scale];
    node.payload = std::bit_cast<std::uint64_t>(negative ? -value : value);
    return p;
  }
  double value = 0;
  auto [ptr, error] = std::from_chars(start, p, value);
  if (error == std::errc::result_out_of_range) {
    double magnitude = tooLarge(integer, integerEnd, p) ? std::numeric_limits<double>::infinity()
                                                        : 0.0;
    value = negative ? -magnitude : magnitude;
  } else if (error != std::errc() || ptr != p) {
    return nullptr;
  }
  node.payload = std::bit_cast<std::uint64_t>(value);
  return p;
}

}  // namespace

// What most messages hold: an integer of up to 19 digits, or a decimal fraction of up
// to 19 digits in all (the integer part's leading "0" not counted) with no exponent.
// Anything else goes to anyNumber, which reads the literal again from its start.
const char* number(const char* p, const char* end, Node& node) noexcept {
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
