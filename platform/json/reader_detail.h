// What the JSON reader's parser and its value access share: walking the node table
// and decoding the escapes of strings the parser has already checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/json_reader.h"

namespace platform::json::detail {

inline bool isContainer(const Node& node) noexcept {
  return node.kind == static_cast<std::uint8_t>(Kind::object) ||
         node.kind == static_cast<std::uint8_t>(Kind::array);
}

// The node after `node`'s subtree.
inline const Node* skip(const Node* node) noexcept {
  return isContainer(*node) ? node + node->payload : node + 1;
}

inline unsigned hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

inline std::uint32_t hex4(const char* p) noexcept {
  return (hexDigit(p[0]) << 12) | (hexDigit(p[1]) << 8) | (hexDigit(p[2]) << 4) | hexDigit(p[3]);
}

// Decodes the escape at `p` (a backslash in an already checked string) into `out` as
// UTF-8; returns the number of bytes written and moves `p` past the escape.
inline std::size_t decodeEscape(const char*& p, char out[4]) noexcept {
  char c = p[1];
  p += 2;
  switch (c) {
    case 'b': out[0] = '\b'; return 1;
    case 'f': out[0] = '\f'; return 1;
    case 'n': out[0] = '\n'; return 1;
    case 'r': out[0] = '\r'; return 1;
    case 't': out[0] = '\t'; return 1;
    case 'u': break;
    default: out[0] = c; return 1;  // '"', '\\' and '/'
  }
  std::uint32_t cp = hex4(p);
  p += 4;
  if (cp >= 0xD800 && cp <= 0xDBFF) {  // the parser made sure a low surrogate follows
    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
    p += 6;
  }
  auto byte = [](std::uint32_t v) { return static_cast<char>(static_cast<std::uint8_t>(v)); };
  if (cp < 0x80) {
    out[0] = byte(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = byte(0xC0 | (cp >> 6));
    out[1] = byte(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = byte(0xE0 | (cp >> 12));
    out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[2] = byte(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (cp >> 18));
  out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
  out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
  out[3] = byte(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace platform::json::detail
