/*
 * Keeps members in an ordered list and derives changed objects from it: the modifying methods copy
 * the object, alter the copy and return it, so one base can serve several tests and calls can be
 * chained. Keys are written between quotes without escaping, and values exactly as given.
 */
#include "support/json_object.h"

#include <algorithm>

namespace test {

JsonObject::JsonObject(std::initializer_list<std::pair<std::string, std::string>> members)
    : members_(members) {}

JsonObject JsonObject::with(std::string_view key, std::string_view raw) const {
  JsonObject changed = *this;
  // Replacing in place keeps the member's position; a later duplicate of the key stays as it is.
  for (auto& member : changed.members_) {
    if (member.first == key) {
      member.second = raw;
      return changed;
    }
  }
  changed.members_.emplace_back(key, raw);
  return changed;
}

JsonObject JsonObject::append(std::string_view key, std::string_view raw) const {
  JsonObject changed = *this;
  changed.members_.emplace_back(key, raw);
  return changed;
}

JsonObject JsonObject::without(std::string_view key) const {
  JsonObject changed = *this;
  std::erase_if(changed.members_, [&](const auto& member) { return member.first == key; });
  return changed;
}

JsonObject JsonObject::changed(const std::map<std::string, std::string>& changes) const {
  JsonObject result = *this;
  // The map iterates in key order, so new members are appended sorted by key.
  for (const auto& [key, raw] : changes) {
    result = raw.empty() ? result.without(key) : result.with(key, raw);
  }
  return result;
}

JsonObject JsonObject::reversed() const {
  JsonObject changed = *this;
  std::reverse(changed.members_.begin(), changed.members_.end());
  return changed;
}

std::vector<std::string> JsonObject::keys() const {
  std::vector<std::string> keys;
  for (const auto& member : members_) keys.push_back(member.first);
  return keys;
}

std::string JsonObject::text() const {
  std::string out = "{";
  for (const auto& [key, raw] : members_) {
    // Only the opening brace precedes the first member, so a size of 1 means no comma is due.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += raw;
  }
  out += '}';
  return out;
}

}  // namespace test
