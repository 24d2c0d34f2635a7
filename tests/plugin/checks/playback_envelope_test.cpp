// The playback envelope validator through its export.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/checks/value_kinds.h"
#include "support/messages.h"
#include "support/plugin_library.h"

namespace test {
namespace {

// One hand-written message and the answer expected for it. The name is there for the failure
// output, where it says which rule the text was built to probe.
struct Case {
  const char* name;
  std::string text;
  bool accepted;
};

// Builds the value of "visemes" from raw JSON number texts. Taking text rather than doubles lets a
// case choose the exact spelling the validator has to parse, such as "-0", "-0.0" or "0.0000005",
// which formatting a double could change.
std::string weights(const char* open, const char* wide, const char* round, const char* closed,
                    const char* labiodental) {
  return std::string("{\"open\":") + open + ",\"wide\":" + wide + ",\"round\":" + round +
         ",\"closed\":" + closed + ",\"labiodental\":" + labiodental + "}";
}

// Every field with a value of every kind, weights crossed among weights of 0 so that
// the sum stays within bounds. "hasVisemes" is crossed twice: it must be true where
// "visemes" is there, and may only be false or missing where it is not.
TEST(PlaybackEnvelope, EveryFieldWithEveryKind) {
  const JsonObject e = envelope();
  const JsonObject plain = envelope().without("visemes").with("hasVisemes", "false");
  // With the four other weights at 0, the sum equals the weight being crossed. A row of 1 then
  // gives a sum of exactly 1 and is accepted, so a refusal comes from the weight's own kind or
  // range and not from the sum.
  const JsonObject zeros{{"open", "0"},
                         {"wide", "0"},
                         {"round", "0"},
                         {"closed", "0"},
                         {"labiodental", "0"}};
  // Each entry is crossed inside its own message, so that message must be valid before the change.
  // Where "visemes" is declared fixed and required, every row is refused, the missing one
  // included; in `plain` it is optional, so leaving it out is the one accepted row.
  std::vector<Field> fields = {
      {"schema", Declared::fixed, false, e},
      {"sessionID", Declared::text, false, e},
      {"sequence", Declared::positiveInteger, false, e},
      {"presentationGeneration", Declared::positiveInteger, false, e},
      {"playbackGeneration", Declared::positiveInteger, false, e},
      {"active", Declared::boolean, false, e},
      {"level", Declared::unitInterval, false, e},
      {"hasVisemes", Declared::onlyTrue, false, e},
      {"visemes", Declared::fixed, false, e},
      {"hasVisemes", Declared::onlyFalse, true, plain},
      {"visemes", Declared::fixed, true, plain},
      {"sourceSampleHostNs", Declared::unsignedInteger, false, e},
      {"sourceClock", Declared::fixed, false, e},
  };
  // The weights take their fields from the keys of `zeros`, so a weight added there is crossed
  // without another entry here. "visemes" is the parent under which the changed object is put back
  // into the message.
  for (const std::string& weight : zeros.keys()) {
    fields.push_back({weight, Declared::unitInterval, false, e, "visemes", zeros});
  }
  // Guards the table above: a top-level key in envelope() or `plain` that has no entry fails here
  // by name, instead of silently going uncrossed.
  EXPECT_EQ(undeclaredKeys(fields), std::vector<std::string>{});
  // 18 fields, 13 listed and 5 weights, times 19 rows make 342 messages. EXPECT keeps going after
  // a mismatch, so one run shows every row that a wrong check affects.
  for (const CrossedCase& c : crossWithEveryKind(fields)) {
    EXPECT_EQ(plugin().validSpeech(c.text.c_str()), c.accepted) << c.name << ": " << c.text;
  }
}

// Holds what crossing one field at a time cannot express: the sum of the weights, duplicate and
// reordered keys, near misses in spelling, and messages of the other kinds. The accepted sum ends
// between 1.0000005 and 1.0000015, the two cases that bracket the tolerance. For duplicates, the
// first value is valid and the later one is not, so a validator that looked only at the first
// would wrongly accept.
TEST(PlaybackEnvelope, Checks) {
  // Both are bases: with, without, append and reversed yield changed objects and leave these as
  // they are, so no case depends on the ones before it.
  JsonObject e = envelope();
  JsonObject plain = envelope().without("visemes").with("hasVisemes", "false");
  // clang-format off
  const std::vector<Case> cases = {
      {"valid with visemes", e.text(), true},
      {"hasVisemes false, no visemes", plain.text(), true},
      {"unnamed keys ignored", e.with("extra", "[null]").with("revision", "\"\"").text(), true},

      {"visemes null with hasVisemes absent", plain.without("hasVisemes").with("visemes", "null").text(), false},
      {"visemes not an object", e.with("visemes", "[0.2,0.2,0.2,0.2,0.2]").text(), false},

      {"sum just under 1.0000005", e.with("visemes", weights("0.3", "0.3", "0.3", "0.1", "0.0000005")).text(), true},
      {"sum 1.0000015", e.with("visemes", weights("0.3", "0.3", "0.3", "0.1", "0.0000015")).text(), false},
      {"sum of in-range weights too large", e.with("visemes", weights("1", "1", "0", "0", "0")).text(), false},
      {"weight above 1", e.with("visemes", weights("1.0000001", "0", "0", "0", "0")).text(), false},
      {"weight below 0", e.with("visemes", weights("0", "-0.1", "0", "0", "0")).text(), false},
      {"weight -0", e.with("visemes", weights("0", "0", "-0", "-0.0", "0")).text(), true},
      {"extra keys in visemes", e.with("visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2,"smile":5})").text(), true},
      {"weight key other case", e.with("visemes", R"({"Open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2})").text(), false},

      {"level -0.0001", e.with("level", "-0.0001").text(), false},
      {"level 1.0001", e.with("level", "1.0001").text(), false},
      {"level later duplicate refused", e.append("level", "2").text(), false},
      {"level key differs in its last byte", e.without("level").with("levem", "0.5").text(), false},
      {"a weight's later duplicate refused",
       e.with("visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2,"open":1.5})").text(), false},
      {"weights in reverse order",
       e.with("visemes", R"({"labiodental":0.2,"closed":0.2,"round":0.2,"wide":0.2,"open":0.2})").text(), true},
      {"keys in reverse order", e.reversed().text(), true},



      {"sourceClock other case", e.with("sourceClock", "\"Mach-continuous-ns-v1\"").text(), false},
      {"sourceClock other version", e.with("sourceClock", "\"mach-continuous-ns-v2\"").text(), false},
      {"sourceClock one character short", e.with("sourceClock", "\"mach-continuous-ns-v\"").text(), false},

      {"control schema", e.with("schema", "\"norvi.unity.avatar-control.v1\"").text(), false},
      {"a control message", controlState().text(), false},
      {"a shutdown command", controlShutdown().text(), false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(plugin().validSpeech(c.text.c_str()), c.accepted) << c.name << ": " << c.text;
  }
  // Nor is an envelope a control message.
  EXPECT_FALSE(plugin().validControl(e.text().c_str()));
}

}  // namespace
}  // namespace test
