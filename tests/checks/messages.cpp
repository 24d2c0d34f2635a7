/*
 * Holds a JSON object as an ordered list of keys and raw value texts and joins them into one
 * string on request. The editing methods change and return a copy, so calls chain and the starting
 * message stays as it was. Values are pasted in unparsed, which lets a test send wrong kinds or
 * duplicates. The free functions supply starting messages, one of them padded to a byte count.
 */
#include "checks/messages.h"

#include <algorithm>
#include <stdexcept>

namespace kobal::test {

JsonObject::JsonObject(std::initializer_list<std::pair<std::string, std::string>> members)
    : members_(members) {}

// The replaced member keeps its position, and a later duplicate of the key keeps its value.
JsonObject JsonObject::with(std::string_view key, std::string_view raw) const {
  JsonObject changed = *this;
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

// Removes every member with this key, duplicates included, where with() touches only the first.
JsonObject JsonObject::without(std::string_view key) const {
  JsonObject changed = *this;
  std::erase_if(changed.members_, [&](const auto& member) { return member.first == key; });
  return changed;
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
  // Neither part is escaped, so a string value has to bring its own quotes.
  for (const auto& [key, raw] : members_) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += raw;
  }
  out += '}';
  return out;
}

JsonObject controlState() {
  return JsonObject{{"schema", "\"norvi.unity.avatar-control.v1\""},
                    {"sessionID", "\"5E55-1D\""},
                    {"revision", "\"r7\""},
                    {"sequence", "42"},
                    {"headPose", R"({"yaw":0.25,"pitch":-0.1,"roll":0})"},
                    {"framing", "\"portrait\""},
                    {"zoomRatio", "1.5"},
                    {"reducesMotion", "false"},
                    {"presentationActive", "true"},
                    {"presentationGeneration", "3"},
                    {"blinkRequest", "0"},
                    {"clip", "\"idle\""},
                    {"emotion", "\"neutral\""}};
}

JsonObject controlShutdown() {
  return JsonObject{{"schema", "\"norvi.unity.avatar-control.v1\""},
                    {"sessionID", "\"5E55-1D\""},
                    {"revision", "\"r7\""},
                    {"sequence", "43"},
                    {"command", "\"shutdown\""}};
}

JsonObject envelope() {
  return JsonObject{
      {"schema", "\"norvi.avatar.playback-envelope.v1\""},
      {"sessionID", "\"5E55-1D\""},
      {"sequence", "9"},
      {"presentationGeneration", "3"},
      {"playbackGeneration", "2"},
      {"active", "true"},
      {"level", "0.5"},
      {"hasVisemes", "true"},
      {"visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2})"},
      {"sourceSampleHostNs", "123456789012"},
      {"sourceClock", "\"mach-continuous-ns-v1\""}};
}

std::string controlStateOfSize(std::size_t size) {
  std::string base = controlState().with("padding", "\"\"").text();
  // A smaller size would wrap the unsigned subtraction below.
  if (base.size() > size) throw std::logic_error("size below the smallest message");
  // The base already counts the two quotes of the empty padding, hence the + 2: for a base of 300
  // bytes and a size of 310 this makes 12 characters, ten of them still p once the quotes are set.
  std::string padding(size - base.size() + 2, 'p');
  padding.front() = padding.back() = '"';
  return controlState().with("padding", padding).text();
}

}  // namespace kobal::test
