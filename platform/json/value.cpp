// Reading values out of a parsed document's node table.
#include <algorithm>
#include <bit>
#include <cstring>

#include "json/key_match.h"
#include "json/reader_detail.h"
#include "platform/json_reader.h"

namespace platform::json {
namespace {

using detail::Node;

// n bytes at a and b alike. Keys are short: a few word compares, overlapping where
// the length is not a multiple of the word, beat a call to memcmp.
bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
  auto load8 = [](const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  auto load4 = [](const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  if (n >= 8) {
    std::uint64_t differ = (load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8));
    for (std::size_t at = 8; at + 8 < n; at += 8) differ |= load8(a + at) ^ load8(b + at);
    return differ == 0;
  }
  if (n >= 4) return ((load4(a) ^ load4(b)) | (load4(a + n - 4) ^ load4(b + n - 4))) == 0;
  if (n == 0) return true;
  // The first, middle and last byte: all of them for one to three bytes.
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

// Whether the raw body of a string (escapes not yet decoded) reads `text`.
bool sameText(std::string_view raw, bool escaped, std::string_view text) noexcept {
  if (!escaped) return raw.size() == text.size() && sameBytes(raw.data(), text.data(), raw.size());
  // An escape never decodes to more bytes than it takes.
  if (raw.size() < text.size()) return false;
  const char* p = raw.data();
  const char* end = p + raw.size();
  std::size_t at = 0;
  while (p < end) {
    if (*p != '\\') {
      if (at == text.size() || text[at] != *p) return false;
      ++at;
      ++p;
      continue;
    }
    char decoded[4];
    std::size_t length = detail::decodeEscape(p, decoded);
    if (text.size() - at < length || std::memcmp(text.data() + at, decoded, length) != 0) {
      return false;
    }
    at += length;
  }
  return at == text.size();
}

}  // namespace

bool detail::sameKey(const Node& key, const char* text, std::string_view name) noexcept {
  return sameText(std::string_view(text + key.payload, key.count),
                  (key.flags & detail::escapedString) != 0, name);
}

std::string_view Value::raw() const noexcept {
  return std::string_view(text_ + node_->payload, node_->count);
}

bool Value::equals(std::string_view text) const noexcept {
  return isString() && detail::sameKey(*node_, text_, text);
}

std::optional<std::string> Value::asString() const {
  if (!isString()) return std::nullopt;
  std::string_view body = raw();
  if ((node_->flags & detail::escapedString) == 0) return std::string(body);
  std::string decoded;
  decoded.reserve(body.size());
  const char* p = body.data();
  const char* end = p + body.size();
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\\') ++p;
    decoded.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    char bytes[4];
    decoded.append(bytes, detail::decodeEscape(p, bytes));
  }
  return decoded;
}

Value Value::find(std::string_view key) const noexcept {
  Value found;
  for (Member member : members()) {
    if (detail::sameKey(*member.key.node_, text_, key)) found = member.value;
  }
  return found;
}

void Value::findAll(const KeySet& keys, std::span<Value> out) const noexcept {
  Value* const found = out.data();
  for (std::size_t i = 0; i < keys.size(); ++i) found[i] = Value();
  if (!isObject()) return;
  // Copies the stores to `found` cannot alias, so that they stay in registers.
  const char* const text = text_;
  const Node* const last = node_ + node_->payload;
  std::size_t hint = 0;
  for (const Node* key = node_ + 1; key != last; key = detail::skip(key + 1)) {
    const Value value(key + 1, text);
    detail::KeyMatch::match(keys, *key, text, hint, [&](std::size_t i) { found[i] = value; });
  }
}

void Value::findAll(std::span<const std::string_view> keys, std::span<Value> out) const {
  for (std::size_t first = 0; first < keys.size(); first += KeySet::capacity) {
    std::size_t n = std::min(KeySet::capacity, keys.size() - first);
    findAll(KeySet(keys.subspan(first, n)), out.subspan(first, n));
  }
}

std::size_t Value::size() const noexcept {
  return node_ != nullptr && detail::isContainer(*node_) ? node_->count : 0;
}

ElementRange Value::elements() const noexcept {
  if (!isArray()) return ElementRange(nullptr, nullptr, text_);
  return ElementRange(node_ + 1, node_ + node_->payload, text_);
}

MemberRange Value::members() const noexcept {
  if (!isObject()) return MemberRange(nullptr, nullptr, text_);
  return MemberRange(node_ + 1, node_ + node_->payload, text_);
}

ElementRange::iterator& ElementRange::iterator::operator++() noexcept {
  node_ = detail::skip(node_);
  return *this;
}

Member MemberRange::iterator::operator*() const noexcept {
  return Member{Value(node_, text_), Value(node_ + 1, text_)};
}

MemberRange::iterator& MemberRange::iterator::operator++() noexcept {
  node_ = detail::skip(node_ + 1);
  return *this;
}

}  // namespace platform::json
