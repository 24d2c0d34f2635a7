/*
 * Builds JSON text by appending to a string. An ObjectWriter's body_ holds its members without the
 * outer braces, which text() and addObject put on; each add method starts with key(), which writes
 * the separator and name, then appends the value. Bad input clears valid_, which is never set
 * back: later calls still append, but text() returns nothing from then on.
 */
#include "platform/json_writer.h"

#include <charconv>
#include <cmath>

#include "platform/utf8.h"

namespace platform::json {
namespace {

void appendQuoted(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters. to_chars writes
  // no terminator, so the end comes from result.ptr.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

std::optional<std::string> quote(std::string_view value) {
  if (!isValidUTF8(value)) return std::nullopt;
  std::string out;
  out.reserve(value.size() + 2);
  appendQuoted(out, value);
  return out;
}

void ObjectWriter::key(std::string_view name) {
  if (!isValidUTF8(name)) valid_ = false;
  // A member leaves at least its quotes and colon in body_, so an empty body_ means the first
  // member, even after an empty name. Repeated names are not detected.
  if (!body_.empty()) body_.push_back(',');
  appendQuoted(body_, name);
  body_.push_back(':');
}

ObjectWriter& ObjectWriter::addString(std::string_view name, std::string_view value) {
  key(name);
  if (!isValidUTF8(value)) valid_ = false;
  appendQuoted(body_, value);
  return *this;
}

ObjectWriter& ObjectWriter::addTextOrNull(std::string_view name, std::string_view value) {
  // A bad value becomes null and leaves valid_ alone; a bad name still clears it.
  return isValidUTF8(value) ? addString(name, value) : addNull(name);
}

ObjectWriter& ObjectWriter::addInt64(std::string_view name, std::int64_t value) {
  key(name);
  appendInteger(body_, value);
  return *this;
}

ObjectWriter& ObjectWriter::addNumber(std::string_view name, double value) {
  key(name);
  if (!std::isfinite(value)) {
    // The body now ends in a bare colon, which text() never returns once valid_ is false.
    valid_ = false;
    return *this;
  }
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  body_.append(digits, result.ptr);
  return *this;
}

ObjectWriter& ObjectWriter::addNull(std::string_view name) {
  key(name);
  body_ += "null";
  return *this;
}

ObjectWriter& ObjectWriter::addObject(std::string_view name, const ObjectWriter& object) {
  key(name);
  // The members are copied, so later additions to the nested writer do not show here. An empty one
  // gives {}.
  valid_ = valid_ && object.valid_;
  body_.push_back('{');
  body_ += object.body_;
  body_.push_back('}');
  return *this;
}

ObjectWriter& ObjectWriter::addInt32(std::string_view name, std::int32_t value) {
  key(name);
  appendInteger(body_, value);
  return *this;
}

ObjectWriter& ObjectWriter::addUInt32(std::string_view name, std::uint32_t value) {
  key(name);
  appendInteger(body_, value);
  return *this;
}

ObjectWriter& ObjectWriter::addUInt64(std::string_view name, std::uint64_t value) {
  key(name);
  appendInteger(body_, value);
  return *this;
}

ObjectWriter& ObjectWriter::addBool(std::string_view name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

std::optional<std::string> ObjectWriter::text() const {
  if (!valid_) return std::nullopt;
  std::string out;
  out.reserve(body_.size() + 2);
  out.push_back('{');
  out += body_;
  out.push_back('}');
  return out;
}

}  // namespace platform::json
