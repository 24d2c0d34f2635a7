// The value model's checks that both validators rest on, and Message, which turns
// the text handed to an export into the members of its top-level object. Each check
// takes a value that may be absent; absent and null fail every one of them.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "platform/json_reader.h"

namespace checks {

using platform::json::Value;

// Message text: the bytes before the first NUL, 1 to 16384 of them; the scan for the
// NUL reads at most 16385 bytes.
inline constexpr std::size_t longestMessage = 16384;

// One parsed message text, and the members of its object named by the keys the
// validator asks for, found in the same pass: every one is absent when the text is
// missing, too short, too long, not strict JSON or not an object at top level.
class Message {
 public:
  // out must be at least as long as keys.
  Message(const char* text, const platform::json::KeySet& keys, std::span<Value> out);

 private:
  platform::json::Document document_;
};

// A string equal to s.
inline bool equal(Value value, std::string_view s) noexcept { return value.equals(s); }
// A string of at least one character.
inline bool text(Value value) noexcept { return value.isString() && !value.isEmptyString(); }
// A number (never a boolean) whose double value is finite.
inline bool number(Value value) noexcept {
  if (!value.isNumber()) return false;
  // An integral number lies within 64 bits, so its double is finite.
  if (value.isIntegral()) return true;
  // Finite: the magnitude's bits lie below those of infinity (NaN lies above).
  constexpr auto infinity = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
  return (std::bit_cast<std::uint64_t>(*value.asDouble()) & ~(std::uint64_t{1} << 63)) < infinity;
}
// true or false.
inline bool boolean(Value value) noexcept { return value.isBoolean(); }
// An integral number with min <= value <= 2^64 - 1, compared exactly. `number` holds
// for every integral number, so asking for one is enough.
inline bool integer(Value value, std::uint64_t min) noexcept {
  auto exact = value.asUInt64();  // absent for negative integers and for anything else
  return exact && *exact >= min;
}

}  // namespace checks
