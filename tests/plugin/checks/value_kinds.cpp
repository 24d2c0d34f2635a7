/*
 * Builds the crossed messages and their expected answers from a fixed table of JSON values. For
 * each field, every row's value is put in the field's place, or the field is removed, and the
 * answer is worked out from the field's declaration and the row alone, without calling a validator
 * or a JSON reader. A separate pass over the same field list reports message keys that have no
 * declaration.
 */
#include "plugin/checks/value_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace test {
namespace {

enum class Kind { missing, null, boolean, number, string, array, object };

// One value of every kind, and the numbers at the edges of the value model: integral
// or floating, signed zero, the ends of 64 bits, beyond a double.
struct Row {
  const char* raw;  // null for a missing member
  Kind kind;
  std::optional<std::uint64_t> exact = std::nullopt;  // an integral number from 0 up
  double number = 0;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// `exact` follows the spelling, not the value: 1.0 and 1e3 are whole but have none, so integer
// fields refuse them. It also separates the two rows around 2^64, whose doubles are both
// 18446744073709551616.
const Row rows[] = {
    {"0", Kind::number, 0, 0},
    {"-0", Kind::number, 0, -0.0},  // integral 0
    {"1", Kind::number, 1, 1},
    {"18446744073709551615", Kind::number, UINT64_MAX, 18446744073709551615.0},
    {"18446744073709551616", Kind::number, std::nullopt, 18446744073709551616.0},
    {"-1", Kind::number, std::nullopt, -1},
    {"0.5", Kind::number, std::nullopt, 0.5},
    {"1.5", Kind::number, std::nullopt, 1.5},
    {"1.0", Kind::number, std::nullopt, 1},
    {"1e3", Kind::number, std::nullopt, 1000},
    {"1e400", Kind::number, std::nullopt, infinity},
    {"true", Kind::boolean},
    {"false", Kind::boolean},
    {"null", Kind::null},
    {"\"text\"", Kind::string},
    {"\"\"", Kind::string},
    {"[]", Kind::array},
    {"{}", Kind::object},
    {nullptr, Kind::missing},
};

// The missing row has to be answered first, because its raw pointer is null and the string
// comparisons below would read through it.
bool accepts(const Field& field, const Row& row) {
  if (row.kind == Kind::missing) return field.optional;
  const bool number = row.kind == Kind::number;
  const bool finite = number && std::isfinite(row.number);
  switch (field.declared) {
    case Declared::text: return row.kind == Kind::string && std::string(row.raw) != "\"\"";
    // Refuses both 0 and -0, whose exact value is 0; unsignedInteger accepts both.
    case Declared::positiveInteger: return row.exact && *row.exact >= 1;
    case Declared::unsignedInteger: return row.exact.has_value();
    case Declared::boolean: return row.kind == Kind::boolean;
    case Declared::onlyTrue: return std::string(row.raw) == "true";
    case Declared::onlyFalse: return std::string(row.raw) == "false";
    case Declared::positiveNumber: return finite && row.number > 0;
    // Needs the `number` test because rows of other kinds carry a default number of 0, which is in
    // range. Infinity fails the upper bound, and -0.0 passes since it compares equal to 0.
    case Declared::unitInterval: return number && row.number >= 0 && row.number <= 1;
    case Declared::finiteNumber: return finite;
    case Declared::fixed: return false;
  }
  return false;
}

JsonObject set(const JsonObject& object, const std::string& key, const char* raw) {
  return raw == nullptr ? object.without(key) : object.with(key, raw);
}

}  // namespace

std::vector<CrossedCase> crossWithEveryKind(const std::vector<Field>& fields) {
  std::vector<CrossedCase> cases;
  for (const Field& field : fields) {
    const std::string path = field.parent.empty() ? field.key : field.parent + "." + field.key;
    for (const Row& row : rows) {
      // For a nested field the change is made in `inner`, and the result then replaces the whole
      // parent: "open" set to 0.5 gives a "visemes" with open 0.5 and the other weights as `inner`
      // has them.
      const JsonObject message =
          field.inner
              ? field.message.with(field.parent, set(*field.inner, field.key, row.raw).text())
              : set(field.message, field.key, row.raw);
      cases.push_back({path + " " + (row.raw == nullptr ? "missing" : row.raw), message.text(),
                       accepts(field, row)});
    }
  }
  return cases;
}

std::vector<std::string> undeclaredKeys(const std::vector<Field>& fields) {
  // Parent and key must both match, so declaring "visemes.open" does not cover a top-level "open".
  auto declared = [&](const std::string& parent, const std::string& key) {
    return std::any_of(fields.begin(), fields.end(), [&](const Field& field) {
      return field.parent == parent && field.key == key;
    });
  };
  std::vector<std::string> undeclared;
  auto check = [&](const JsonObject& object, const std::string& parent) {
    for (const std::string& key : object.keys()) {
      const std::string path = parent.empty() ? key : parent + "." + key;
      // Fields often share a message, so the same key comes up repeatedly; it is reported once, in
      // order of first sight.
      if (!declared(parent, key) &&
          std::find(undeclared.begin(), undeclared.end(), path) == undeclared.end()) {
        undeclared.push_back(path);
      }
    }
  };
  for (const Field& field : fields) {
    check(field.message, "");
    if (field.inner) check(*field.inner, field.parent);
  }
  return undeclared;
}

}  // namespace test
