// Matching one member's key against a KeySet: what Value::findAll does for every
// member of an object, and what the parser does for the members of a top-level
// object as it reads them (Document's constructor with root keys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/json_reader.h"

namespace platform::json::detail {

// Whether the string node `key` of `text` decodes to `name`.
bool sameKey(const Node& key, const char* text, std::string_view name) noexcept;

// Whether keys a and b of n > 16 bytes agree between their key words: from byte 8 up
// to the last eight, word by word (the last word may overlap the tail).
inline bool sameMiddle(const char* a, const char* b, std::size_t n) noexcept {
  std::uint64_t differ = 0;
  for (std::size_t at = 8; at < n - 8; at += 8) {
    differ |= littleEndian(a + at, 8) ^ littleEndian(b + at, 8);
  }
  return differ == 0;
}

struct KeyMatch {
  // When the string whose body starts at `body` is key `i` (up to keys.size()) of
  // `keys` as it stands, unescaped: the position of its closing quote; else null,
  // also where it cannot tell (no key i, a key that needs escapes, keys asked for
  // twice) and the string must be read as any other.
  static const char* plainKey(const KeySet& keys, std::size_t i, const char* body,
                              const char* end) noexcept {
    const std::size_t length = keys.patternLengths_[i];
    if (length == 0 || static_cast<std::size_t>(end - body) < length) return nullptr;
    // The key's bytes and then the quote: the whole string, for no key byte is one
    // that would end it or need a closer look.
    const char* const quote = body + length - 1;
#if defined(__SSE2__)
    if (end - body >= (length > 16 ? 32 : 16)) {
      auto equalBytes = [&](std::size_t at) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + at));
        const __m128i key =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys.patterns_[i] + at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, key)));
      };
      const std::uint32_t wanted = length == 32 ? ~0u : (1u << length) - 1;
      std::uint32_t equal = equalBytes(0);
      if (length > 16) equal |= equalBytes(16) << 16;
      return (equal & wanted) == wanted ? quote : nullptr;
    }
#endif
    // Near the end of the text, or without 16-byte vectors.
    return std::memcmp(body, keys.patterns_[i], length) == 0 ? quote : nullptr;
  }

  // Calls found(i) for every key i of `keys` that the string node `key` of `text`
  // names. `hint` is the key after the last one found, compared first: a writer that
  // follows a schema writes its keys in one order, and the keys are usually asked
  // for in that order.
  template <class Found>
  static void match(const KeySet& keys, const Node& key, const char* text, std::size_t& hint,
                    Found&& found) noexcept {
    const std::size_t count = keys.keys_.size();
    if ((key.flags & escapedString) != 0) [[unlikely]] {
      // An escaped key may decode to any of the wanted keys.
      for (std::size_t i = 0; i < count; ++i) {
        if (sameKey(key, text, keys.keys_[i])) found(i);
      }
      return;
    }
    // Its raw bytes are the key: only a wanted key of its length and with its words
    // can match.
    const char* const bytes = text + key.payload;
    const std::size_t length = key.count;
    const KeyWords mine = keyWords(bytes, length);
    auto same = [&](std::size_t i) {
      return keys.words_[i].head == mine.head && keys.words_[i].tail == mine.tail &&
             keys.lengths_[i] == length &&
             (length <= 16 || sameMiddle(bytes, keys.keys_[i].data(), length));
    };
    // No other key can match the hint's when every key is asked for once.
    if (hint < count && keys.distinct_ && same(hint)) {
      found(hint++);
      return;
    }
    for (std::uint8_t at = keys.first_[KeySet::slotOf(mine, length, keys.multiplier_)]; at != 0;
         at = keys.next_[at - 1]) {
      if (same(at - 1u)) {
        found(at - 1u);
        hint = at;
      }
    }
  }
};

}  // namespace platform::json::detail
