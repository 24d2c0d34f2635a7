// Builds JSON objects for tests: start from a known-good document and override,
// add or remove members. Values are raw JSON texts, so that a test can put in any
// text, also one that is not valid JSON.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

// A JSON object as members in order, each value as its raw JSON text.
class JsonObject {
 public:
  JsonObject(std::initializer_list<std::pair<std::string, std::string>> members);

  // Replaces the first member named `key`, or appends one.
  JsonObject with(std::string_view key, std::string_view raw) const;
  // Appends a member even when the key is already there.
  JsonObject append(std::string_view key, std::string_view raw) const;
  JsonObject without(std::string_view key) const;
  // Each change as `with`, where an empty text removes the member instead.
  JsonObject changed(const std::map<std::string, std::string>& changes) const;
  // The same members in the reverse order.
  JsonObject reversed() const;
  std::vector<std::string> keys() const;
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace test
