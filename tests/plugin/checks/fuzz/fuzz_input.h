// What both fuzz targets do with an input: hand it to a validator as the engine's
// scripts would (a NUL-terminated copy), and check what any answer must satisfy.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/json_reader.h"

namespace fuzz {

inline void validate(bool (*validator)(const char*), const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool accepted = validator(text.c_str());
  // The same text gets the same answer.
  if (validator(text.c_str()) != accepted) std::abort();
  if (!accepted) return;
  // Only a JSON object of 1 to 16384 bytes (before the first NUL) can be accepted.
  std::size_t length = std::strlen(text.c_str());
  platform::json::Document document(std::string_view(text.c_str(), length));
  if (length == 0 || length > 16384 || !document.root().isObject()) std::abort();
}

}  // namespace fuzz
