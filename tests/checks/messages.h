// Builds the JSON texts the check tests send: a valid control message or playback
// envelope, changed one member at a time.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kobal::test {

// A JSON object as members in order, each value as its raw JSON text.
class JsonObject {
 public:
  JsonObject(std::initializer_list<std::pair<std::string, std::string>> members);

  // Replaces the first member named `key`, or appends one.
  JsonObject with(std::string_view key, std::string_view raw) const;
  // Appends a member even when the key is already there.
  JsonObject append(std::string_view key, std::string_view raw) const;
  JsonObject without(std::string_view key) const;
  // The same members in the reverse order.
  JsonObject reversed() const;
  std::vector<std::string> keys() const;
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// The state form of a control message, with every required and no optional key.
JsonObject controlState();
// The command form: "shutdown" and the keys it needs.
JsonObject controlShutdown();
// A playback envelope with five viseme weights.
JsonObject envelope();

// A state-form control message padded with an unnamed string member to exactly
// `size` bytes.
std::string controlStateOfSize(std::size_t size);

}  // namespace kobal::test
