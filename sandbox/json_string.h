// The JSON string literals that quote the profile's paths, decoded strictly
// (RFC 8259): every escape form, surrogate pairs only as pairs, no raw control
// character. The text is taken to be valid UTF-8 already.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

struct DecodedString {
  std::string value;
  std::size_t length;  // characters of the literal, both quotes included
};

// The literal at the start of `text` (which must begin with '"'); absent when it is
// not a valid JSON string.
std::optional<DecodedString> decodeJsonString(std::string_view text);

}  // namespace sandbox
