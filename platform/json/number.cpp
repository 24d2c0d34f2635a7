// Number literals: an integral literal within 64 bits is held exactly; every other
// literal becomes the correctly rounded double, through an exact shortcut where one
// rounding suffices and std::from_chars elsewhere.
#include "json/number.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace platform::json::detail {
namespace {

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
const char* digits(const char* p, const char* end, std::uint64_t& value,
                   std::size_t& count) noexcept {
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

}  // namespace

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
    double magnitude =
        tooLarge(integer, integerEnd, p) ? std::numeric_limits<double>::infinity() : 0.0;
    value = negative ? -magnitude : magnitude;
  } else if (error != std::errc() || ptr != p) {
    return nullptr;
  }
  node.payload = std::bit_cast<std::uint64_t>(value);
  return p;
}

}  // namespace platform::json::detail
