// The project's JSON writer, the same on every system so that every build writes the
// same texts. Output is compact UTF-8 (no white space); integers are written exactly
// over their full range; other numbers in the shortest form that reads back as the
// same double; strings are quoted with a backslash before '"' and '\', control
// characters escaped, '/' and all other characters (non-ASCII included) left as they
// are. A string that is not valid UTF-8, or a number that is not finite, cannot be
// written: the text is then absent, as a serialiser refuses an object it cannot
// encode. Only addTextOrNull takes bytes that need not be UTF-8 (a path), as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json {

// The JSON string literal of `value`, quotes included; absent when not valid UTF-8.
std::optional<std::string> quote(std::string_view value);

// Builds one JSON object, members in the order added, objects inside it from writers
// of their own. Distinct names per type keep a string literal from binding to the
// boolean overload.
class ObjectWriter {
 public:
  ObjectWriter& addString(std::string_view key, std::string_view value);
  // `value` when it is valid UTF-8, otherwise null (names of files need not be).
  ObjectWriter& addTextOrNull(std::string_view key, std::string_view value);
  ObjectWriter& addInt32(std::string_view key, std::int32_t value);
  ObjectWriter& addInt64(std::string_view key, std::int64_t value);
  ObjectWriter& addUInt32(std::string_view key, std::uint32_t value);
  ObjectWriter& addUInt64(std::string_view key, std::uint64_t value);
  ObjectWriter& addNumber(std::string_view key, double value);
  ObjectWriter& addBool(std::string_view key, bool value);
  ObjectWriter& addNull(std::string_view key);
  // `object`'s members as an object; invalid when `object` is.
  ObjectWriter& addObject(std::string_view key, const ObjectWriter& object);

  // The complete text, or absent when a key or string was not valid UTF-8.
  std::optional<std::string> text() const;

 private:
  void key(std::string_view name);
  std::string body_;
  bool valid_ = true;
};

}  // namespace platform::json
