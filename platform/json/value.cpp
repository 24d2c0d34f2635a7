// Reading values out of a parsed document's node table.
#include <bit>
#include <cstring>

#include "json/reader_detail.h"
#include "platform/json_reader.h"

namespace platform::json {
namespace {

using detail::Node;

bool integral(const Node& node) noexcept {
  return node.kind == static_cast<std::uint8_t>(Kind::number) &&
         (node.flags & detail::floatingNumber) == 0;
}

// Whether the raw body of a string (escapes not yet decoded) reads `text`.
bool sameText(std::string_view raw, bool escaped, std::string_view text) noexcept {
  if (!escaped) return raw == text;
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

bool keyIs(const Node& key, const char* text, std::string_view name) noexcept {
  return sameText(std::string_view(text + key.payload, key.count),
                  (key.flags & detail::escapedString) != 0, name);
}

}  // namespace

Kind Value::kind() const noexcept {
  return node_ == nullptr ? Kind::absent : static_cast<Kind>(node_->kind);
}

bool Value::isIntegral() const noexcept { return node_ != nullptr && integral(*node_); }

std::optional<std::uint64_t> Value::asUInt64() const noexcept {
  if (!isIntegral() || (node_->flags & detail::negativeNumber) != 0) return std::nullopt;
  return node_->payload;
}

std::optional<std::int64_t> Value::asInt64() const noexcept {
  if (!isIntegral()) return std::nullopt;
  bool negative = (node_->flags & detail::negativeNumber) != 0;
  if (!negative && node_->payload > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(node_->payload);
}

std::optional<double> Value::asDouble() const noexcept {
  if (!isNumber()) return std::nullopt;
  if ((node_->flags & detail::floatingNumber) != 0) return std::bit_cast<double>(node_->payload);
  if ((node_->flags & detail::negativeNumber) != 0) {
    return static_cast<double>(static_cast<std::int64_t>(node_->payload));
  }
  return static_cast<double>(node_->payload);
}

std::optional<bool> Value::asBoolean() const noexcept {
  if (!isBoolean()) return std::nullopt;
  return node_->payload != 0;
}

std::string_view Value::raw() const noexcept {
  return std::string_view(text_ + node_->payload, node_->count);
}

bool Value::equals(std::string_view text) const noexcept {
  return isString() && keyIs(*node_, text_, text);
}

bool Value::isEmptyString() const noexcept { return isString() && node_->count == 0; }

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
    if (keyIs(*member.key.node_, text_, key)) found = member.value;
  }
  return found;
}

void Value::findAll(std::span<const std::string_view> keys, std::span<Value> out) const noexcept {
  for (std::size_t i = 0; i < keys.size(); ++i) out[i] = Value();
  for (Member member : members()) {
    const Node& key = *member.key.node_;
    bool escaped = (key.flags & detail::escapedString) != 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Most keys differ in length; an escaped key may still decode to a shorter one.
      if ((key.count == keys[i].size() || escaped) && keyIs(key, text_, keys[i])) {
        out[i] = member.value;
      }
    }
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
