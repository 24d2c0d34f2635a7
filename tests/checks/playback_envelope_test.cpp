// The playback envelope validator through its export.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/messages.h"
#include "support/plugin_library.h"

namespace kobal::test {
namespace {

// One row of the table: a complete message and the verdict the validator must give for it. The
// rows share no state, so one can be added, moved or dropped without touching the others.
struct Case {
  const char* name;
  // Holds its own copy because the builders return temporaries. It reaches the plug-in through
  // c_str(), so the validator sees the text as a null-terminated string.
  std::string text;
  bool accepted;
};

// Takes each weight as raw JSON text rather than as a number, so that a row can pass what a double
// could not carry or would not spell the same way: -0, 1e400, true, null or a quoted "0.1". All
// five keys are written, in a fixed order; rows that need a key missing, repeated, renamed or
// moved spell out the object themselves.
std::string weights(const char* open, const char* wide, const char* round, const char* closed,
                    const char* labiodental) {
  // The leading std::string makes each + a string concatenation; two bare character pointers
  // cannot be added. The arguments 0, 1, 0, 0, 0 give
  // {"open":0,"wide":1,"round":0,"closed":0,"labiodental":0}.
  return std::string("{\"open\":") + open + ",\"wide\":" + wide + ",\"round\":" + round +
         ",\"closed\":" + closed + ",\"labiodental\":" + labiodental + "}";
}

// Rows come in pairs around a limit where there is one. The weights 0.3, 0.3, 0.3, 0.1 and
// 0.0000005 add up to 1.0000005 and pass, while 0.0000015 as the last makes 1.0000015 and fails,
// so the tolerance on the sum lies between the two. A repeated key is tested with a valid value
// first and a bad one later, which catches a validator that stops at the first match. Zero is
// refused for the sequence and both generations but accepted for sourceSampleHostNs.
TEST(PlaybackEnvelope, Checks) {
  // The valid starting point. The builder's methods are const and return a changed copy, so e
  // stays valid through the whole table and a refused row fails only for the change it makes.
  JsonObject e = envelope();
  // The second valid form, without weights. Both changes are needed together: the flag and the
  // weights must agree, and the table refuses either change made alone. Rows built on this form
  // show that null does not count as absent: hasVisemes may be left out here, but not set to null.
  JsonObject plain = envelope().without("visemes").with("hasVisemes", "false");
  // clang-format off
  const std::vector<Case> cases = {
      {"valid with visemes", e.text(), true},
      {"hasVisemes false, no visemes", plain.text(), true},
      {"hasVisemes and visemes absent", plain.without("hasVisemes").text(), true},
      {"unnamed keys ignored", e.with("extra", "[null]").with("revision", "\"\"").text(), true},

      {"hasVisemes true, visemes absent", e.without("visemes").text(), false},
      {"visemes with hasVisemes false", e.with("hasVisemes", "false").text(), false},
      {"visemes with hasVisemes absent", e.without("hasVisemes").text(), false},
      {"visemes null with hasVisemes absent", plain.without("hasVisemes").with("visemes", "null").text(), false},
      {"visemes null with hasVisemes false", plain.with("visemes", "null").text(), false},
      {"hasVisemes null", e.with("hasVisemes", "null").text(), false},
      {"hasVisemes null, no visemes", plain.with("hasVisemes", "null").text(), false},
      {"hasVisemes 1", e.with("hasVisemes", "1").text(), false},
      {"hasVisemes string", plain.with("hasVisemes", "\"false\"").text(), false},
      {"visemes not an object", e.with("visemes", "[0.2,0.2,0.2,0.2,0.2]").text(), false},
      {"visemes null", e.with("visemes", "null").text(), false},

      {"weights all 0", e.with("visemes", weights("0", "0", "0", "0", "0")).text(), true},
      {"weights integral 1 and 0s", e.with("visemes", weights("0", "1", "0", "0", "0")).text(), true},
      {"sum just under 1.0000005", e.with("visemes", weights("0.3", "0.3", "0.3", "0.1", "0.0000005")).text(), true},
      {"sum 1.0000015", e.with("visemes", weights("0.3", "0.3", "0.3", "0.1", "0.0000015")).text(), false},
      {"sum of in-range weights too large", e.with("visemes", weights("1", "1", "0", "0", "0")).text(), false},
      {"weight above 1", e.with("visemes", weights("1.0000001", "0", "0", "0", "0")).text(), false},
      {"weight below 0", e.with("visemes", weights("0", "-0.1", "0", "0", "0")).text(), false},
      {"weight -0", e.with("visemes", weights("0", "0", "-0", "-0.0", "0")).text(), true},
      {"weight as string", e.with("visemes", weights("0", "0", "\"0.1\"", "0", "0")).text(), false},
      {"weight as true", e.with("visemes", weights("0", "0", "0", "true", "0")).text(), false},
      {"weight null", e.with("visemes", weights("0", "0", "0", "0", "null")).text(), false},
      {"weight beyond a double", e.with("visemes", weights("1e400", "0", "0", "0", "0")).text(), false},
      {"labiodental missing", e.with("visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2})").text(), false},
      {"extra keys in visemes", e.with("visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2,"smile":5})").text(), true},
      {"weight key other case", e.with("visemes", R"({"Open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2})").text(), false},

      {"level 0", e.with("level", "0").text(), true},
      {"level 1", e.with("level", "1").text(), true},
      {"level 1.0", e.with("level", "1.0").text(), true},
      {"level -0.0001", e.with("level", "-0.0001").text(), false},
      {"level 1.0001", e.with("level", "1.0001").text(), false},
      {"level later duplicate refused", e.append("level", "2").text(), false},
      {"level key differs in its last byte", e.without("level").with("levem", "0.5").text(), false},
      {"a weight's later duplicate refused",
       e.with("visemes", R"({"open":0.2,"wide":0.2,"round":0.2,"closed":0.2,"labiodental":0.2,"open":1.5})").text(), false},
      {"weights in reverse order",
       e.with("visemes", R"({"labiodental":0.2,"closed":0.2,"round":0.2,"wide":0.2,"open":0.2})").text(), true},
      {"keys in reverse order", e.reversed().text(), true},
      {"level boolean", e.with("level", "true").text(), false},
      {"level missing", e.without("level").text(), false},

      {"sequence 0", e.with("sequence", "0").text(), false},
      {"presentationGeneration 0", e.with("presentationGeneration", "0").text(), false},
      {"playbackGeneration 0", e.with("playbackGeneration", "0").text(), false},
      {"playbackGeneration missing", e.without("playbackGeneration").text(), false},
      {"playbackGeneration 2^64-1", e.with("playbackGeneration", "18446744073709551615").text(), true},
      {"active missing", e.without("active").text(), false},
      {"active number", e.with("active", "0").text(), false},
      {"sessionID empty", e.with("sessionID", "\"\"").text(), false},
      {"sessionID missing", e.without("sessionID").text(), false},

      {"sourceSampleHostNs 0", e.with("sourceSampleHostNs", "0").text(), true},
      {"sourceSampleHostNs 2^64-1", e.with("sourceSampleHostNs", "18446744073709551615").text(), true},
      {"sourceSampleHostNs 1.5", e.with("sourceSampleHostNs", "1.5").text(), false},
      {"sourceSampleHostNs -1", e.with("sourceSampleHostNs", "-1").text(), false},
      {"sourceSampleHostNs missing", e.without("sourceSampleHostNs").text(), false},

      {"sourceClock other case", e.with("sourceClock", "\"Mach-continuous-ns-v1\"").text(), false},
      {"sourceClock other version", e.with("sourceClock", "\"mach-continuous-ns-v2\"").text(), false},
      {"sourceClock one character short", e.with("sourceClock", "\"mach-continuous-ns-v\"").text(), false},
      {"sourceClock missing", e.without("sourceClock").text(), false},

      {"control schema", e.with("schema", "\"norvi.unity.avatar-control.v1\"").text(), false},
      {"a control message", controlState().text(), false},
      {"a shutdown command", controlShutdown().text(), false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so one wrong verdict does not hide the rows after it. The name
    // and the full text are printed because the line number is the same for every row.
    EXPECT_EQ(plugin().validSpeech(c.text.c_str()), c.accepted) << c.name << ": " << c.text;
  }
  // Nor is an envelope a control message.
  EXPECT_FALSE(plugin().validControl(e.text().c_str()));
}

}  // namespace
}  // namespace kobal::test
