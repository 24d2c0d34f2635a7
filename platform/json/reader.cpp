// The parser: one pass over the text that checks it against RFC 8259 and UTF-8 and
// lays its values out as a table of nodes in document order, each container followed
// by its subtree. Not recursive: the open containers form a chain through the nodes'
// payloads (each points at its parent until it closes), so nesting costs no stack.
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/reader_detail.h"
#include "platform/json_reader.h"

namespace platform::json {
namespace {

using detail::Node;

static_assert(std::endian::native == std::endian::little,
              "the string scan reads eight bytes at a time, lowest address first");
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

constexpr std::uint32_t noContainer = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

constexpr std::uint8_t kindByte(Kind kind) { return static_cast<std::uint8_t>(kind); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHex(char c) noexcept {
  return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

const char* skipSpace(const char* p, const char* end) noexcept {
  // Compact text has none: one comparison tells.
  while (p < end && static_cast<unsigned char>(*p) <= ' ' &&
         (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
    ++p;
  }
  return p;
}

std::uint8_t byteAt(const char* p) noexcept { return static_cast<std::uint8_t>(*p); }

// The length of the well-formed UTF-8 sequence at p (its lead byte is 0x80 or
// above), or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8Sequence(const char* p, const char* end) noexcept {
  std::uint8_t lead = byteAt(p);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (byteAt(p + 1) < low || byteAt(p + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byteAt(p + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// A high bit set in the byte of every '"', '\\', control character or non-ASCII
// byte of x. Bytes above the lowest marked one may be marked falsely (borrows run
// upwards); the lowest mark is always right, and only it is used.
std::uint64_t specialBytes(std::uint64_t x) noexcept {
  std::uint64_t quote = x ^ (ones * '"');
  std::uint64_t backslash = x ^ (ones * '\\');
  return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
          (x - ones * 0x20) | x) &
         highBits;
}

// One escape at p (a backslash); returns the position after it, or null.
const char* escape(const char* p, const char* end) noexcept {
  if (end - p < 2) return nullptr;
  switch (p[1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return p + 2;
    case 'u':
      break;
    default:
      return nullptr;
  }
  if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5])) {
    return nullptr;
  }
  std::uint32_t unit = detail::hex4(p + 2);
  if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a low surrogate alone
  if (unit < 0xD800 || unit > 0xDBFF) return p + 6;
  // A high surrogate stands only as the first half of a pair.
  p += 6;
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !isHex(p[2]) || !isHex(p[3]) ||
      !isHex(p[4]) || !isHex(p[5])) {
    return nullptr;
  }
  unit = detail::hex4(p + 2);
  if (unit < 0xDC00 || unit > 0xDFFF) return nullptr;
  return p + 6;
}

// The string whose opening quote is at p. Fills the node; returns the position after
// the closing quote, or null.
const char* string(const char* p, const char* end, const char* text, Node& node) noexcept {
  const char* body = ++p;
  std::uint8_t flags = 0;
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p, sizeof chunk);
      std::uint64_t special = specialBytes(chunk);
      if (special != 0) {
        p += std::countr_zero(special) / 8;
        break;
      }
      p += 8;
    }
    if (p == end) return nullptr;
    std::uint8_t c = byteAt(p);
    if (c == '"') break;
    if (c == '\\') {
      flags = detail::escapedString;
      p = escape(p, end);
      if (p == nullptr) return nullptr;
    } else if (c >= 0x80) {
      std::size_t length = utf8Sequence(p, end);
      if (length == 0) return nullptr;
      p += length;
    } else if (c < 0x20) {
      return nullptr;
    } else {
      ++p;
    }
  }
  node.kind = kindByte(Kind::string);
  node.flags = flags;
  node.count = static_cast<std::uint32_t>(p - body);
  node.payload = static_cast<std::uint64_t>(body - text);
  return p + 1;
}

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

// Decimal digits from p; accumulates up to 19 of them into `value` and counts all of
// them in `count`.
const char* digits(const char* p, const char* end, std::uint64_t& value, std::size_t& count) noexcept {
  for (; p < end && isDigit(*p); ++p, ++count) {
    if (count < 19) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return p;
}

// 10^0 to 10^22, each exact in a double.
constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number that starts at p (a '-' or a digit has been seen). Fills the node;
// returns the position after the literal, or null.
const char* number(const char* p, const char* end, Node& node) noexcept {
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
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    std::size_t before = count;
    p = digits(p, end, significand, count);
    fractionDigits = count - before;
    floating = true;
  }
  if (p < end && (*p | 0x20) == 'e') {
    ++p;
    bool negativeExponent = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    constexpr std::int64_t saturated = 1'000'000;  // far beyond any double
    for (; p < end && isDigit(*p); ++p) {
      if (exponent < saturated) exponent = exponent * 10 + (*p - '0');
    }
    if (negativeExponent) exponent = -exponent;
    floating = true;
  }
  node.kind = kindByte(Kind::number);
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
        node.flags = value == 0 ? 0 : detail::negativeNumber;  // "-0" is 0
        node.payload = 0 - value;                               // two's complement
        return p;
      }
    }
  }
  node.flags = detail::floatingNumber;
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

const char* literal(const char* p, const char* end, std::string_view word) noexcept {
  if (static_cast<std::size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return nullptr;
  }
  return p + word.size();
}

}  // namespace

Document::Document(std::string_view text) : text_(text.data()) { valid_ = parse(text); }

Document::~Document() = default;

Value Document::root() const noexcept { return valid_ ? Value(nodes_, text_) : Value(); }

bool Document::parse(std::string_view text) {
  if (text.size() >= noContainer) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  // A valid text of n bytes holds at most (n + 1) / 2 values and keys: every value
  // takes a byte, every container a second one and every further element a comma.
  // A text that needs more nodes than that cannot be valid.
  const std::size_t bound = (text.size() + 1) / 2;
  std::size_t capacity = bound < inlineNodes ? bound : inlineNodes;
  std::size_t used = 0;
  std::uint32_t open = noContainer;  // the innermost open container

  auto push = [&]() -> Node* {
    if (used == capacity) {
      if (capacity == bound) return nullptr;
      heap_ = std::make_unique_for_overwrite<Node[]>(bound);
      std::memcpy(heap_.get(), nodes_, used * sizeof(Node));
      nodes_ = heap_.get();
      capacity = bound;
    }
    return &nodes_[used++];
  };
  // A member's key and colon, at p; the value follows.
  auto key = [&]() -> bool {
    if (p == end || *p != '"') return false;
    Node* node = push();
    if (node == nullptr) return false;
    p = string(p, end, text.data(), *node);
    if (p == nullptr) return false;
    ++nodes_[open].count;
    p = skipSpace(p, end);
    if (p == end || *p != ':') return false;
    p = skipSpace(p + 1, end);
    return true;
  };
  auto close = [&] {
    Node& container = nodes_[open];
    open = static_cast<std::uint32_t>(container.payload);
    container.payload = used - static_cast<std::size_t>(&container - nodes_);
  };

  p = skipSpace(p, end);
  for (;;) {
    // A value starts at p.
    if (p == end) return false;
    Node* node = push();
    if (node == nullptr) return false;
    char c = *p;
    if (c == '{' || c == '[') {
      bool object = c == '{';
      node->kind = kindByte(object ? Kind::object : Kind::array);
      node->flags = 0;
      node->count = 0;
      node->payload = open;
      open = static_cast<std::uint32_t>(node - nodes_);
      p = skipSpace(p + 1, end);
      if (p == end) return false;
      if (*p == (object ? '}' : ']')) {
        ++p;
        close();
      } else {
        if (object) {
          if (!key()) return false;
        } else {
          ++node->count;
        }
        continue;
      }
    } else {
      if (c == '"') {
        p = string(p, end, text.data(), *node);
      } else if (c == '-' || isDigit(c)) {
        p = number(p, end, *node);
      } else {
        node->kind = kindByte(c == 'n' ? Kind::null : Kind::boolean);
        node->flags = 0;
        node->count = 0;
        node->payload = c == 't';
        p = literal(p, end, c == 't' ? "true" : c == 'f' ? "false" : "null");
      }
      if (p == nullptr) return false;
    }
    // A value has ended: close containers until the next element starts.
    for (;;) {
      p = skipSpace(p, end);
      if (open == noContainer) return p == end;
      if (p == end) return false;
      Node& container = nodes_[open];
      bool object = container.kind == kindByte(Kind::object);
      if (*p == ',') {
        p = skipSpace(p + 1, end);
        if (object) {
          if (!key()) return false;
        } else {
          ++container.count;
        }
        break;
      }
      if (*p != (object ? '}' : ']')) return false;
      ++p;
      close();
    }
  }
}

}  // namespace platform::json
