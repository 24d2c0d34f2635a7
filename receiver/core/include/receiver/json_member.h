// Reading a session document's members into the fields of its result, for documents
// that are taken whole or not at all (the status report, the isolation probe's
// report). Header only, over the project's JSON reader.
#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "platform/json_reader.h"

namespace receiver {

// Whether `object` has `key` with a value of the field's kind (an integer within the
// field's range); the field is set only then.
inline bool readMember(const platform::json::Value& object, const char* key, bool& out) {
  const std::optional<bool> value = object.find(key).asBoolean();
  if (value) out = *value;
  return value.has_value();
}

inline bool readMember(const platform::json::Value& object, const char* key, std::string& out) {
  std::optional<std::string> value = object.find(key).asString();
  if (value) out = std::move(*value);
  return value.has_value();
}

template <std::integral Integer>
requires(!std::same_as<Integer, bool>) bool readMember(const platform::json::Value& object,
                                                       const char* key, Integer& out) {
  const std::optional<Integer> value = object.find(key).asInteger<Integer>();
  if (value) out = *value;
  return value.has_value();
}

}  // namespace receiver
