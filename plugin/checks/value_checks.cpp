#include "checks/value_checks.h"

#include <cstring>

namespace checks {
namespace {

// The text before the first NUL, or empty when there is none within 16385 bytes
// (the text is then too long) or no text at all.
std::string_view bounded(const char* text) noexcept {
  if (text == nullptr) return {};
  const void* nul = std::memchr(text, 0, longestMessage + 1);
  if (nul == nullptr) return {};
  return std::string_view(text, static_cast<std::size_t>(static_cast<const char*>(nul) - text));
}

}  // namespace

// An empty text is no JSON, so a refused text needs no case of its own.
Message::Message(const char* text, const platform::json::KeySet& keys, std::span<Value> out)
    : document_(bounded(text), keys, out) {}

}  // namespace checks
