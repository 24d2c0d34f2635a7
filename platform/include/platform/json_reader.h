// The project's JSON reader, the same on every system so that every build accepts
// exactly the same texts (macOS and Linux alike; it stands in for no platform
// service). Portable C++ with no system dependency.
//
// What it accepts: strict RFC 8259 JSON with no extensions. Any value may stand at top
// level; white space is space, tab, line feed and carriage return only; no byte order
// mark, comments, trailing commas, single quotes, NaN/Infinity, leading '+' or leading
// zeros. The whole text must be valid UTF-8 (RFC 3629); a raw control character
// (below U+0020) inside a string is refused.
//
// Decisions where RFC 8259 leaves room:
// - Duplicate keys: the text is accepted and the later member counts for find() and
//   findAll(); members() still yields every member in text order.
// - Escaped surrogates: a \uD800-\uDBFF escape must be followed at once by a
//   \uDC00-\uDFFF escape, the pair standing for one code point; an escaped lone
//   surrogate makes the text invalid, since it cannot be valid UTF-8 text.
// - "\u0000" is accepted and decodes to a NUL byte inside the string.
// - Nesting depth is bounded only by the text: parsing is not recursive and keeps its
//   stack inside the node table, so no text can exhaust a thread's stack.
// - Texts of 2^32 bytes or more are refused.
//
// The value model:
// - Kinds: object, array, string, number, boolean, null; absent for a missing key, a
//   lookup on something that is not an object, or an invalid document. A boolean is
//   never a number.
// - A number is integral when its literal has neither fraction nor exponent and its
//   value lies in [-2^63, 2^64 - 1]; it is then held exactly. Every other number
//   ("1.0", "1e3", "18446744073709551616") is floating, held as the correctly rounded
//   double; a literal beyond the range of a double is infinite (the text stays valid),
//   one too small for the smallest subnormal rounds to a signed zero. "-0" is
//   integral 0.
// - Strings compare byte for byte after their escapes are decoded: case-sensitive,
//   no normalisation.
//
// Cost: one pass over the text, linear in its length; a lookup is linear in the
// object's member count, and the keys of a top-level object can be looked up in the
// parse's own pass (Document's constructor with root keys). A document of up to 128 values and keys
// needs no heap; a larger one makes a single allocation, released with the Document. Nothing is
// kept between documents, and a Document is safe to read from several threads at once.
//
// Lifetime: a Document refers to the text it was given (it copies nothing) and a Value
// refers to its Document: keep the text alive while the Document is used, and the
// Document alive while its Values are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::json {

enum class Kind : std::uint8_t { absent, null, boolean, number, string, array, object };

namespace detail {
// One entry of a document's node table; a value's children follow it.
struct Node {
  std::uint8_t kind;
  std::uint8_t flags;
  std::uint32_t count;    // string: raw length; array/object: elements or members
  std::uint64_t payload;  // string: offset in the text; container: nodes in its
                          // subtree; number: exact bits; boolean: 0 or 1
};
// Node::flags
inline constexpr std::uint8_t escapedString = 1;   // string: holds a backslash
inline constexpr std::uint8_t floatingNumber = 1;  // number: payload is a double's bits
inline constexpr std::uint8_t negativeNumber = 2;  // integral number below 0
}  // namespace detail

class Member;
class ElementRange;
class MemberRange;
namespace detail {
struct KeyMatch;
}  // namespace detail

namespace detail {
// A key's bytes as two words, which tell two keys of one length apart: the first and
// the last eight bytes (overlapping below 16) from a length of 8, the first and last
// four from 4, and below that the first, middle and last byte. Keys longer than 16
// bytes also compare their middle.
struct KeyWords {
  std::uint64_t head;
  std::uint64_t tail;
};

// n (at most 8) bytes at p as a little-endian word.
constexpr std::uint64_t littleEndian(const char* p, std::size_t n) noexcept {
  std::uint64_t word = 0;
  if (std::is_constant_evaluated()) {
    for (std::size_t i = 0; i < n; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
  } else {
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(&word, p, n);
  }
  return word;
}

constexpr KeyWords keyWords(const char* p, std::size_t n) noexcept {
  if (n >= 8) return {littleEndian(p, 8), littleEndian(p + n - 8, 8)};
  if (n >= 4) return {littleEndian(p, 4), littleEndian(p + n - 4, 4)};
  if (n == 0) return {0, 0};
  auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0};
}
}  // namespace detail

// Keys to look up together in one pass over an object's members (Value::findAll).
// Each key is kept as its length and key words and hashed once into a table of
// slots, with a multiplier chosen so that the keys spread over distinct slots where
// it can find one; keys that share a slot are chained. A member is first compared
// with the key asked for after the one the previous member matched, since a writer
// that follows a schema writes its keys in one order, and the order of the checks is
// usually that order; otherwise it costs one hash and, for a slot that holds a key,
// one comparison of words. Make it once where the same keys are looked up again and
// again (it can be constexpr); the keys must outlive it.
class KeySet {
 public:
  static constexpr std::size_t capacity = 64;

  // Throws std::length_error for more than `capacity` keys (a compile error when
  // constant-evaluated).
  constexpr explicit KeySet(std::span<const std::string_view> keys) : keys_(keys) {
    if (keys.size() > capacity) throw std::length_error("KeySet holds at most 64 keys");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      words_[i] = detail::keyWords(keys[i].data(), keys[i].size());
      lengths_[i] = keys[i].size();
      // The key and its closing quote as it stands in compact text, when it needs no
      // escape and fits.
      bool plain = keys[i].size() < patternBytes;
      for (char c : keys[i]) {
        plain = plain && c >= ' ' && static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\';
      }
      if (plain) {
        for (std::size_t j = 0; j < keys[i].size(); ++j) patterns_[i][j] = keys[i][j];
        patterns_[i][keys[i].size()] = '"';
        patternLengths_[i] = static_cast<std::uint8_t>(keys[i].size() + 1);
      }
      for (std::size_t j = 0; j < i; ++j) distinct_ = distinct_ && keys[i] != keys[j];
    }
    // A key asked for twice is never recognised by its pattern: both must be found.
    for (std::size_t i = 0; !distinct_ && i < keys.size(); ++i) patternLengths_[i] = 0;
    // Candidate multipliers, odd, from a fixed sequence: the first that leaves no two
    // keys in one slot, else the one with the fewest shared slots.
    std::uint64_t candidate = 0x9E3779B97F4A7C15ULL;
    std::size_t fewest = keys.size() + 1;
    for (std::size_t attempt = 0; attempt < attempts && fewest != 0; ++attempt) {
      bool taken[slots] = {};
      std::size_t shared = 0;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        bool& slot = taken[slotOf(words_[i], keys[i].size(), candidate)];
        if (slot) ++shared;
        slot = true;
      }
      if (shared < fewest) {
        fewest = shared;
        multiplier_ = candidate;
      }
      candidate = (candidate * 6364136223846793005ULL + 1442695040888963407ULL) | 1;
    }
    // Chains in reverse, so that each slot lists its keys in order.
    for (std::size_t i = keys.size(); i-- > 0;) {
      auto& first = first_[slotOf(words_[i], keys[i].size(), multiplier_)];
      next_[i] = first;
      first = static_cast<std::uint8_t>(i + 1);
    }
  }
  std::size_t size() const noexcept { return keys_.size(); }

 private:
  friend struct detail::KeyMatch;
  static constexpr unsigned slotBits = 7;  // 128 slots: two or more for every key
  static constexpr std::size_t slots = std::size_t{1} << slotBits;
  static constexpr std::size_t attempts = 64;
  static constexpr std::size_t slotOf(detail::KeyWords words, std::size_t length,
                                      std::uint64_t multiplier) noexcept {
    // The tail turned first: keys of exactly 8 bytes have a tail equal to the head.
    const std::uint64_t mixed = words.head ^ std::rotl(words.tail, 29) ^ length;
    return static_cast<std::size_t>((mixed * multiplier) >> (64 - slotBits));
  }
  std::span<const std::string_view> keys_;
  bool distinct_ = true;  // no key is asked for twice
  std::uint64_t multiplier_ = 0x9E3779B97F4A7C15ULL;
  std::uint8_t first_[slots] = {};    // 1 + the first key of the slot; 0 for none
  std::uint8_t next_[capacity] = {};  // 1 + the next key of the same slot; 0 at the end
  detail::KeyWords words_[capacity] = {};
  std::size_t lengths_[capacity] = {};
  static constexpr std::size_t patternBytes = 32;
  char patterns_[capacity][patternBytes] = {};
  // 0: the key has no pattern; one more, 0, for the hint past the last key.
  std::uint8_t patternLengths_[capacity + 1] = {};
};

// A view of one value in a Document, or absent. Cheap to copy.
class Value {
 public:
  Value() = default;  // absent

  Kind kind() const noexcept { return node_ == nullptr ? Kind::absent : Kind{node_->kind}; }
  bool present() const noexcept { return node_ != nullptr; }
  bool isNull() const noexcept { return kind() == Kind::null; }
  bool isObject() const noexcept { return kind() == Kind::object; }
  bool isArray() const noexcept { return kind() == Kind::array; }
  bool isString() const noexcept { return kind() == Kind::string; }
  bool isNumber() const noexcept { return kind() == Kind::number; }
  bool isBoolean() const noexcept { return kind() == Kind::boolean; }

  // Numbers. isIntegral: an integral number (see above). asUInt64: an integral number
  // from 0 up; asInt64: an integral number within int64_t; asDouble: any number, an
  // integral one rounded to the nearest double. Otherwise absent.
  bool isIntegral() const noexcept;
  std::optional<std::uint64_t> asUInt64() const noexcept;
  std::optional<std::int64_t> asInt64() const noexcept;
  std::optional<double> asDouble() const noexcept;
  // An integral number within the range of the integer type `Integer`; otherwise
  // absent.
  template <typename Integer>
  std::optional<Integer> asInteger() const noexcept;

  std::optional<bool> asBoolean() const noexcept;

  // Strings. equals: a string whose decoded text is `text` (allocates nothing).
  // isEmptyString: the string "". asString: the decoded text (allocates).
  bool equals(std::string_view text) const noexcept;
  bool isEmptyString() const noexcept;
  std::optional<std::string> asString() const;

  // Objects. find: the value of the last member named `key`; absent when there is
  // none or this is not an object. findAll: sets out[i] to find(keys[i]) for every i
  // (out must be at least as long as keys) in one pass over the members per 64 keys.
  Value find(std::string_view key) const noexcept;
  void findAll(const KeySet& keys, std::span<Value> out) const noexcept;
  void findAll(std::span<const std::string_view> keys, std::span<Value> out) const;

  // Containers. size: elements of an array or members of an object (duplicates
  // included), 0 for anything else. elements: an array's values in order; members:
  // an object's members in text order. Both ranges are empty for other kinds.
  std::size_t size() const noexcept;
  ElementRange elements() const noexcept;
  MemberRange members() const noexcept;

 private:
  friend class Document;
  friend class ElementRange;
  friend class MemberRange;
  Value(const detail::Node* node, const char* text) noexcept : node_(node), text_(text) {}
  std::string_view raw() const noexcept;  // a string's text between the quotes

  const detail::Node* node_ = nullptr;
  const char* text_ = nullptr;
};

class Member {
 public:
  Value key;  // a string
  Value value;
};

// Forward ranges over the children of a container.
class ElementRange {
 public:
  class iterator {
   public:
    Value operator*() const noexcept { return Value(node_, text_); }
    iterator& operator++() noexcept;
    bool operator==(const iterator& other) const noexcept { return node_ == other.node_; }

   private:
    friend class ElementRange;
    iterator(const detail::Node* node, const char* text) noexcept : node_(node), text_(text) {}
    const detail::Node* node_;
    const char* text_;
  };
  iterator begin() const noexcept { return iterator(first_, text_); }
  iterator end() const noexcept { return iterator(last_, text_); }

 private:
  friend class Value;
  ElementRange(const detail::Node* first, const detail::Node* last, const char* text) noexcept
      : first_(first), last_(last), text_(text) {}
  const detail::Node* first_;
  const detail::Node* last_;
  const char* text_;
};

class MemberRange {
 public:
  class iterator {
   public:
    Member operator*() const noexcept;
    iterator& operator++() noexcept;
    bool operator==(const iterator& other) const noexcept { return node_ == other.node_; }

   private:
    friend class MemberRange;
    iterator(const detail::Node* node, const char* text) noexcept : node_(node), text_(text) {}
    const detail::Node* node_;
    const char* text_;
  };
  iterator begin() const noexcept { return iterator(first_, text_); }
  iterator end() const noexcept { return iterator(last_, text_); }

 private:
  friend class Value;
  MemberRange(const detail::Node* first, const detail::Node* last, const char* text) noexcept
      : first_(first), last_(last), text_(text) {}
  const detail::Node* first_;
  const detail::Node* last_;
  const char* text_;
};

inline bool Value::isIntegral() const noexcept {
  return isNumber() && (node_->flags & detail::floatingNumber) == 0;
}

inline std::optional<std::uint64_t> Value::asUInt64() const noexcept {
  if (!isIntegral() || (node_->flags & detail::negativeNumber) != 0) return std::nullopt;
  return node_->payload;
}

inline std::optional<std::int64_t> Value::asInt64() const noexcept {
  if (!isIntegral()) return std::nullopt;
  if ((node_->flags & detail::negativeNumber) == 0 && node_->payload > INT64_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(node_->payload);
}

template <typename Integer>
std::optional<Integer> Value::asInteger() const noexcept {
  static_assert(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>);
  using Limits = std::numeric_limits<Integer>;
  if constexpr (std::is_unsigned_v<Integer>) {
    const std::optional<std::uint64_t> value = asUInt64();
    if constexpr (sizeof(Integer) < sizeof(std::uint64_t)) {
      if (value && *value > Limits::max()) return std::nullopt;
    }
    return value ? std::optional<Integer>(static_cast<Integer>(*value)) : std::nullopt;
  } else {
    const std::optional<std::int64_t> value = asInt64();
    if constexpr (sizeof(Integer) < sizeof(std::int64_t)) {
      if (value && (*value < Limits::min() || *value > Limits::max())) return std::nullopt;
    }
    return value ? std::optional<Integer>(static_cast<Integer>(*value)) : std::nullopt;
  }
}

inline std::optional<double> Value::asDouble() const noexcept {
  if (!isNumber()) return std::nullopt;
  if ((node_->flags & detail::floatingNumber) != 0) return std::bit_cast<double>(node_->payload);
  if ((node_->flags & detail::negativeNumber) != 0) {
    return static_cast<double>(static_cast<std::int64_t>(node_->payload));
  }
  return static_cast<double>(node_->payload);
}

inline std::optional<bool> Value::asBoolean() const noexcept {
  if (!isBoolean()) return std::nullopt;
  return node_->payload != 0;
}

inline bool Value::isEmptyString() const noexcept { return isString() && node_->count == 0; }

// One parsed text. Construct it where it is used (it is neither copied nor moved):
//   platform::json::Document doc(text);
//   if (auto seq = doc.root().find("sequence").asUInt64()) ...
class Document {
 public:
  // Parses `text`. Throws only std::bad_alloc.
  explicit Document(std::string_view text);
  // Parses `text` and finds the members of a top-level object named by `keys` as it
  // reads them, in the same pass: sets out[i] as root().findAll(keys, out) would
  // (out must be at least as long as keys), without a second walk over the members.
  Document(std::string_view text, const KeySet& rootKeys, std::span<Value> out);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  bool valid() const noexcept { return valid_; }
  // The top-level value; absent when the text is not valid JSON.
  Value root() const noexcept;

 private:
  static constexpr std::size_t inlineNodes = 128;

  // rootFound, when there are root keys: for each, the value found so far (moved
  // along when the node table moves to the heap).
  bool parse(std::string_view text, const KeySet* rootKeys, Value* rootFound);

  detail::Node inline_[inlineNodes];
  std::unique_ptr<detail::Node[]> heap_;
  detail::Node* nodes_ = inline_;
  const char* text_ = nullptr;
  bool valid_ = false;
};

}  // namespace platform::json
