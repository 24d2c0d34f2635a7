// Every field of a message crossed with one value of every kind: each field declares
// the kind the value model gives it, and its expected answer for every value follows
// from that declaration alone, so a field that lacks a check, or checks the wrong
// kind, shows up as a row of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/messages.h"

namespace test {

// What a field is declared to hold.
enum class Declared {
  text,             // a string of at least one character
  positiveInteger,  // an integral number from 1 to 2^64 - 1
  unsignedInteger,  // an integral number from 0 to 2^64 - 1
  boolean,          // true or false
  onlyTrue,         // the boolean true (what another field's presence requires)
  onlyFalse,        // the boolean false
  positiveNumber,   // a finite number above 0
  unitInterval,     // a number from 0 to 1
  finiteNumber,     // any finite number
  fixed,            // one constant string, or an object of named members: no row is one
};

// A field: its key, where it sits (a key of the message, or of `parent`, an object
// member of the message whose valid value is `inner`), and the message it is crossed
// in, valid as it stands.
struct Field {
  std::string key;
  Declared declared;
  bool optional;
  JsonObject message;
  std::string parent = {};
  std::optional<JsonObject> inner = std::nullopt;
};

// One crossed case: the message with the field set to a row's value, or without it.
struct CrossedCase {
  std::string name;
  std::string text;
  bool accepted;
};

std::vector<CrossedCase> crossWithEveryKind(const std::vector<Field>& fields);

// The keys of the fields' messages (and inner objects) that no field declares, as
// "parent.key" inside an object member: each needs its field.
std::vector<std::string> undeclaredKeys(const std::vector<Field>& fields);

}  // namespace test
