// The parser: one pass over the text that checks it against RFC 8259 and UTF-8 and
// lays its values out as a table of nodes in document order, each container followed
// by its subtree. Not recursive: the open containers form a chain through the nodes'
// payloads (each points at its parent until it closes), so nesting costs no stack.
//
// The common case is compact ASCII text: strings are scanned eight bytes at a time
// (json/string_scan.h), and white space, escapes and multi-byte characters are
// handled on paths of their own.
#include <algorithm>
#include <cstring>
#include <limits>

#include "json/key_match.h"
#include "json/number.h"
#include "json/reader_detail.h"
#include "json/string_scan.h"
#include "platform/json_reader.h"

namespace platform::json {
namespace {

using detail::Node;

constexpr std::uint32_t noContainer = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint8_t kindByte(Kind kind) { return static_cast<std::uint8_t>(kind); }

bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Past any white space at p. Compact text has none: one comparison tells.
const char* skipSpace(const char* p, const char* end) noexcept {
  while (p != end && static_cast<unsigned char>(*p) <= ' ' && isSpace(*p)) ++p;
  return p;
}

// The literal true, false or null at p (its first letter is `c`); fills the node and
// returns the position after it, or null.
const char* literal(const char* p, const char* end, char c, Node& node) noexcept {
  std::uint32_t word;
  if (end - p < 4) return nullptr;
  std::memcpy(&word, p, sizeof word);
  const char* after = p + 4;
  std::uint32_t expected;
  if (c == 't') {
    std::memcpy(&expected, "true", sizeof expected);
  } else if (c == 'n') {
    std::memcpy(&expected, "null", sizeof expected);
  } else {
    if (end - p < 5 || p[4] != 'e') return nullptr;
    std::memcpy(&expected, "fals", sizeof expected);
    after = p + 5;
  }
  if (word != expected) return nullptr;
  node = Node{kindByte(c == 'n' ? Kind::null : Kind::boolean), 0, 0, c == 't'};
  return after;
}

// Kept out of the parser's loop, which it would otherwise crowd: it runs only for a
// key out of the expected order.
[[gnu::noinline]] void lookUp(const KeySet& keys, const Node& key, const char* text,
                              std::size_t& hint, Value* found, Value value) noexcept {
  detail::KeyMatch::match(keys, key, text, hint, [&](std::size_t i) { found[i] = value; });
}

}  // namespace

Document::Document(std::string_view text) : text_(text.data()) {
  valid_ = parse(text, nullptr, nullptr);
}

Document::Document(std::string_view text, const KeySet& rootKeys, std::span<Value> out)
    : text_(text.data()) {
  std::fill_n(out.data(), rootKeys.size(), Value());
  valid_ = parse(text, &rootKeys, out.data());
  if (!valid_ || nodes_->kind != kindByte(Kind::object)) {
    std::fill_n(out.data(), rootKeys.size(), Value());
  }
}

Document::~Document() = default;

Value Document::root() const noexcept { return valid_ ? Value(nodes_, text_) : Value(); }

bool Document::parse(std::string_view text, const KeySet* rootKeys, Value* rootFound) {
  if (text.size() >= noContainer) return false;
  const char* p = text.data();
  const char* const begin = p;
  const char* const end = p + text.size();
  // A valid text of n bytes holds at most (n + 1) / 2 values and keys: every value
  // takes a byte, every container a second one and every further element a comma.
  // A text that needs more nodes than that cannot be valid.
  const std::size_t bound = (text.size() + 1) / 2;
  Node* next = nodes_;  // the next free node
  Node* limit = nodes_ + (bound < inlineNodes ? bound : inlineNodes);
  Node* container = nullptr;  // the innermost open container
  bool inObject = false;      // whether it is an object
  std::size_t rootHint = 0;   // for the root keys, as in Value::findAll

  // Moves the table to the heap when the inline one is full; false when the text
  // needs more nodes than a valid one can have.
  auto grow = [&]() -> bool {
    auto used = static_cast<std::size_t>(next - nodes_);
    if (used == bound) return false;
    heap_ = std::make_unique_for_overwrite<Node[]>(bound);
    std::memcpy(heap_.get(), nodes_, used * sizeof(Node));
    if (container != nullptr) container = heap_.get() + (container - nodes_);
    for (std::size_t i = 0; rootKeys != nullptr && i < rootKeys->size(); ++i) {
      if (rootFound[i].node_ != nullptr)
        rootFound[i].node_ = heap_.get() + (rootFound[i].node_ - nodes_);
    }
    nodes_ = heap_.get();
    next = nodes_ + used;
    limit = nodes_ + bound;
    return true;
  };

  // White space is skipped where a token was expected and not found, so compact
  // text never tests for it.
  Node* node;
value:  // A value starts at p, or white space before it.
  if (p == end) return false;
  if (next == limit && !grow()) return false;
  node = next;
  switch (*p) {
    case '"': p = detail::string(p, end, begin, *node); break;
    case '{':
    case '[': {
      const bool object = *p == '{';
      p = skipSpace(p + 1, end);
      if (p == end) return false;
      ++next;
      if (*p == (object ? '}' : ']')) {
        *node = Node{kindByte(object ? Kind::object : Kind::array), 0, 0, 1};
        ++p;
        goto afterValue;
      }
      // Open until its closing bracket; the payload links to the enclosing container.
      *node =
          Node{kindByte(object ? Kind::object : Kind::array), 0, 1,
               container == nullptr ? noContainer : static_cast<std::uint64_t>(container - nodes_)};
      container = node;
      inObject = object;
      if (object) goto key;
      goto value;
    }
    case 't':
    case 'f':
    case 'n': p = literal(p, end, *p, *node); break;
    case ' ':
    case '\t':
    case '\n':
    case '\r': p = skipSpace(p, end); goto value;
    default: p = detail::number(p, end, *node); break;
  }
  if (p == nullptr) return false;
  ++next;
afterValue:  // A value has ended: close containers until the next element starts.
  if (container == nullptr) return skipSpace(p, end) == end;
  if (p == end) return false;
  if (*p == ',') {
    ++container->count;
    ++p;
    if (!inObject) goto value;
    goto key;
  }
  if (*p == (inObject ? '}' : ']')) {
    ++p;
    std::uint64_t parent = container->payload;
    container->payload = static_cast<std::uint64_t>(next - container);
    if (parent == noContainer) {
      container = nullptr;
    } else {
      container = nodes_ + parent;
      inObject = container->kind == kindByte(Kind::object);
    }
    goto afterValue;
  }
  if (!isSpace(*p)) return false;
  p = skipSpace(p, end);
  goto afterValue;
key:  // A member's key and colon at p, or white space before them; its value follows.
  if (p == end) return false;
  if (*p != '"') {
    if (!isSpace(*p)) return false;
    p = skipSpace(p, end);
    goto key;
  }
  if (next == limit && !grow()) return false;
  if (rootKeys != nullptr && container == nodes_) {
    // A member of the top-level object, whose value is the next node: the key asked
    // for next is recognised in the text at once, any other key is read and looked up.
    const Value value(next + 1, begin);
    const char* const body = p + 1;
    if (const char* quote = detail::KeyMatch::plainKey(*rootKeys, rootHint, body, end)) {
      *next = Node{kindByte(Kind::string), 0, static_cast<std::uint32_t>(quote - body),
                   static_cast<std::uint64_t>(body - begin)};
      rootFound[rootHint++] = value;
      p = quote + 1;
    } else {
      p = detail::string(p, end, begin, *next);
      if (p == nullptr) return false;
      lookUp(*rootKeys, *next, begin, rootHint, rootFound, value);
    }
  } else {
    p = detail::string(p, end, begin, *next);
    if (p == nullptr) return false;
  }
  ++next;
  if (p != end && *p != ':') p = skipSpace(p, end);
  if (p == end || *p != ':') return false;
  ++p;
  goto value;
}

}  // namespace platform::json
