#include "json_string.h"

#include <cstdint>

namespace sandbox {
namespace {

std::optional<std::uint32_t> hexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  auto byte = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xc0 | (code >> 6));
    byte(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    byte(0xe0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3f));
    byte(0x80 | (code & 0x3f));
  } else {
    byte(0xf0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3f));
    byte(0x80 | ((code >> 6) & 0x3f));
    byte(0x80 | (code & 0x3f));
  }
}

}  // namespace

std::optional<DecodedString> decodeJsonString(std::string_view text) {
  if (text.empty() || text[0] != '"') return std::nullopt;
  std::string value;
  std::size_t i = 1;
  while (i < text.size()) {
    const char c = text[i];
    // Text after the closing quote is not examined. For an empty literal i is 1 here, so the
    // length is 2.
    if (c == '"') return DecodedString{std::move(value), i + 1};
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      value.push_back(c);
      ++i;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '"': value.push_back('"'); break;
      case '\\': value.push_back('\\'); break;
      case '/': value.push_back('/'); break;
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'u': {
        auto code = hexQuad(text, i + 1);
        if (!code) return std::nullopt;
        // Leaves i on the last hex digit; the increment after the switch steps past it.
        i += 4;
        if (*code >= 0xdc00 && *code <= 0xdfff) return std::nullopt;
        if (*code >= 0xd800 && *code <= 0xdbff) {
          if (i + 2 >= text.size() || text[i + 1] != '\\' || text[i + 2] != 'u') return std::nullopt;
          const auto low = hexQuad(text, i + 3);
          if (!low || *low < 0xdc00 || *low > 0xdfff) return std::nullopt;
          // Skips the second escape's backslash, u and four digits. For d83d then de00 the code
          // becomes 0x10000 + 0xf400 + 0x200 = 0x1f600.
          i += 6;
          *code = 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00);
        }
        appendUtf8(value, *code);
        break;
      }
      default:
        return std::nullopt;
    }
    ++i;
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

}  // namespace sandbox
