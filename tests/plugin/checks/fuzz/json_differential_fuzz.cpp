// The project's JSON reader against simdjson's DOM parser, on every text: both must
// accept the same texts, and where both accept, read the same values. The two differ
// by design in three places, which are let through only where they apply:
// - numbers beyond a double's range or integers beyond 64 bits: the reader keeps the
//   text valid (infinite or rounded), simdjson refuses it;
// - nesting deeper than simdjson's limit, which the reader does not have;
// - escaped lone surrogates, which the reader refuses as text that cannot be UTF-8.
#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/json_reader.h"

namespace {

using platform::json::Kind;
using platform::json::Value;
namespace dom = simdjson::dom;

[[noreturn]] void differ() { std::abort(); }

// A number where the reader and simdjson may part: infinite, rounded to zero, or too
// large for a 64-bit integer.
bool edgeNumberIn(const Value& value) {
  switch (value.kind()) {
    case Kind::number: {
      if (value.isIntegral()) return false;
      const double d = value.asDouble().value_or(0);
      return std::isinf(d) || d == 0 || std::fabs(d) >= 9.2e18;
    }
    case Kind::array:
      for (const Value element : value.elements()) {
        if (edgeNumberIn(element)) return true;
      }
      return false;
    case Kind::object:
      for (const auto member : value.members()) {
        if (edgeNumberIn(member.value)) return true;
      }
      return false;
    default: return false;
  }
}

bool escapedSurrogateIn(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D')) {
      return true;
    }
  }
  return false;
}

void sameNumber(const Value& ours, dom::element theirs) {
  if (ours.isIntegral() && theirs.is_int64()) {
    if (ours.asInt64() != std::optional<std::int64_t>(int64_t(theirs.get_int64()))) differ();
    return;
  }
  if (ours.isIntegral() && theirs.is_uint64()) {
    if (ours.asUInt64() != std::optional<std::uint64_t>(uint64_t(theirs.get_uint64()))) differ();
    return;
  }
  // "-0" is integral for the reader and may be a double for simdjson: by value.
  const double a = ours.asDouble().value_or(NAN);
  const double b = double(theirs.get_double());
  if (!(a == b)) differ();
}

void same(const Value& ours, dom::element theirs) {
  switch (theirs.type()) {
    case dom::element_type::NULL_VALUE:
      if (!ours.isNull()) differ();
      return;
    case dom::element_type::BOOL:
      if (ours.asBoolean() != std::optional<bool>(bool(theirs.get_bool()))) differ();
      return;
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      if (!ours.isNumber()) differ();
      sameNumber(ours, theirs);
      return;
    case dom::element_type::STRING:
      if (ours.asString() !=
          std::optional<std::string>(std::string(std::string_view(theirs.get_string())))) {
        differ();
      }
      return;
    case dom::element_type::ARRAY: {
      if (!ours.isArray()) differ();
      auto element = ours.elements().begin();
      std::size_t count = 0;
      for (dom::element child : dom::array(theirs)) {
        if (count++ == ours.size()) differ();
        same(*element, child);
        ++element;
      }
      if (count != ours.size()) differ();
      return;
    }
    case dom::element_type::OBJECT: {
      if (!ours.isObject()) differ();
      auto member = ours.members().begin();
      std::size_t count = 0;
      // Every member in text order, duplicates included, on both sides.
      for (dom::key_value_pair field : dom::object(theirs)) {
        if (count++ == ours.size()) differ();
        const auto pair = *member;
        if (pair.key.asString() != std::optional<std::string>(std::string(field.key))) differ();
        same(pair.value, field.value);
        ++member;
      }
      if (count != ours.size()) differ();
      return;
    }
  }
}

// The top-level members the parse finds on its way (Document with root keys) are
// those findAll finds afterwards, for keys of every pattern length, short and long.
void sameRootKeys(std::string_view text, const platform::json::Document& ours) {
  static constexpr std::string_view names[] = {"",
                                               "a",
                                               "b",
                                               "ab",
                                               "schema",
                                               "sequence",
                                               "0123456789abcde",
                                               "0123456789abcdef",
                                               "0123456789abcdefghijklmnopqrstu",
                                               "0123456789abcdefghijklmnopqrstuv"};
  static constexpr platform::json::KeySet keys(names);
  constexpr std::size_t n = std::size(names);
  Value whileParsing[n], afterwards[n];
  const platform::json::Document parsed(text, keys, whileParsing);
  if (parsed.valid() != ours.valid()) differ();
  ours.root().findAll(keys, afterwards);
  for (std::size_t i = 0; i < n; ++i) {
    const Value a = whileParsing[i], b = afterwards[i];
    if (a.kind() != b.kind() || a.asUInt64() != b.asUInt64() || a.asString() != b.asString() ||
        a.size() != b.size()) {
      differ();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::json::Document ours(text);
  sameRootKeys(text, ours);
  static dom::parser parser;
  dom::element theirs;
  const simdjson::error_code error = parser.parse(text.data(), text.size()).get(theirs);

  if (ours.valid() && error == simdjson::SUCCESS) {
    same(ours.root(), theirs);
  } else if (ours.valid()) {
    const bool numbers =
        (error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) &&
        edgeNumberIn(ours.root());
    if (!numbers && error != simdjson::DEPTH_ERROR) differ();
  } else if (error == simdjson::SUCCESS) {
    if (!escapedSurrogateIn(text)) differ();
  }
  return 0;
}
