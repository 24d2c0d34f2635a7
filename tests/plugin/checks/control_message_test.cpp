// The control message validator through its export: the message text limits, the
// value model and the checks of both forms.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/checks/value_kinds.h"
#include "support/messages.h"
#include "support/plugin_library.h"

namespace test {
namespace {

// One message with its expected answer; the name labels it in a failure.
struct Case {
  const char* name;
  std::string text;
  bool accepted;
};

// Uses EXPECT so that one wrong answer does not hide the rows after it. The text is passed as a C
// string, so a row cannot carry a NUL inside its text.
void expectAnswers(bool (*validate)(const char*), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(validate(c.text.c_str()), c.accepted) << c.name << ": " << c.text;
  }
}

// The inner quotes belong to the value: fields are given as raw JSON text, so "1" is a number and
// "\"1\"" a string.
const std::string schemaValue = "\"norvi.unity.avatar-control.v1\"";

// Every field of both forms with a value of every kind; the command crossed in the
// state form stands for "no command but shutdown, and none is needed".
TEST(ControlMessage, EveryFieldWithEveryKind) {
  const JsonObject state = controlState();
  const JsonObject shutdown = controlShutdown();
  // The parent object for the yaw, pitch and roll rows, which name headPose as the key it is
  // placed under.
  const JsonObject pose{{"yaw", "0.25"}, {"pitch", "-0.1"}, {"roll", "0"}};
  // Each row gives a key, the kind of value it accepts, whether it may be absent, and the valid
  // message it is varied in. A key used by both forms has a row for each, since the command
  // decides which checks run.
  const std::vector<Field> fields = {
      {"schema", Declared::fixed, false, state},
      {"sessionID", Declared::text, false, state},
      {"revision", Declared::text, false, state},
      {"sequence", Declared::positiveInteger, false, state},
      {"command", Declared::fixed, true, state},
      {"headPose", Declared::fixed, false, state},
      {"yaw", Declared::finiteNumber, false, state, "headPose", pose},
      {"pitch", Declared::finiteNumber, false, state, "headPose", pose},
      {"roll", Declared::finiteNumber, false, state, "headPose", pose},
      {"framing", Declared::text, false, state},
      {"zoomRatio", Declared::positiveNumber, false, state},
      {"reducesMotion", Declared::boolean, false, state},
      {"presentationActive", Declared::boolean, false, state},
      {"presentationGeneration", Declared::positiveInteger, false, state},
      {"blinkRequest", Declared::unsignedInteger, false, state},
      {"clip", Declared::text, false, state},
      {"emotion", Declared::text, false, state},
      {"finalWinkRequest", Declared::unsignedInteger, true, state},
      {"skyEvening", Declared::boolean, true, state},
      {"pokeRequest", Declared::unsignedInteger, true, state},
      {"schema", Declared::fixed, false, shutdown},
      {"sessionID", Declared::text, false, shutdown},
      {"revision", Declared::text, false, shutdown},
      {"sequence", Declared::positiveInteger, false, shutdown},
      {"command", Declared::fixed, false, shutdown},
  };
  EXPECT_EQ(undeclaredKeys(fields), std::vector<std::string>{});
  // Each crossed case carries its own expected answer, so a change to the validator's rules has to
  // be matched in the table above.
  for (const CrossedCase& c : crossWithEveryKind(fields)) {
    EXPECT_EQ(plugin().validControl(c.text.c_str()), c.accepted) << c.name << ": " << c.text;
  }
}

TEST(ControlMessage, StateFormChecks) {
  JsonObject state = controlState();
  // Kept as plain text for the malformed rows, which JsonObject edits cannot produce. One drops
  // the closing brace and appends a comma and a brace; the comment row copies from index 1,
  // because its prefix already supplies the opening brace.
  const std::string stateText = state.text();
  JsonObject pose = controlState().with("headPose", R"({"yaw":1,"pitch":2,"roll":3})");
  // clang-format off
  expectAnswers(plugin().validControl, {
      {"valid state", state.text(), true},
      {"white space around", std::string(" \r\n\t").append(state.text()).append("\n "), true},
      {"unnamed keys at every level",
       state.with("extra", R"({"deep":[1,null,{"x":"y"}]})")
           .with("headPose", R"({"yaw":0,"pitch":0,"roll":0,"tilt":"?","yaw2":[]})")
           .text(),
       true},

      {"top-level array", std::string("[").append(state.text()).append("]"), false},
      {"top-level string", schemaValue, false},
      {"top-level number", "1", false},
      {"top-level null", "null", false},

      {"schema other version", state.with("schema", "\"norvi.unity.avatar-control.v2\"").text(), false},
      {"schema other case", state.with("schema", "\"Norvi.unity.avatar-control.v1\"").text(), false},
      {"schema with trailing space", state.with("schema", "\"norvi.unity.avatar-control.v1 \"").text(), false},
      {"schema escaped", state.with("schema", R"("norvi\u002eunity.avatar-control.v1")").text(), true},
      {"schema key other case", state.without("schema").with("Schema", schemaValue).text(), false},

      {"sessionID space", state.with("sessionID", "\" \"").text(), true},
      {"revision space", state.with("revision", "\" \"").text(), true},

      {"sequence later duplicate counts", state.with("sequence", "0").append("sequence", "5").text(), true},
      {"sequence later duplicate refused", state.append("sequence", "0").text(), false},
      {"sequence key differs in its last byte", state.without("sequence").with("sequencf", "1").text(), false},
      {"sequence key one byte longer", state.without("sequence").with("sequence2", "1").text(), false},
      {"presentationGeneration key differs in its middle",
       state.without("presentationGeneration").with("presentatiXnGeneration", "1").text(), false},
      {"presentationGeneration later duplicate refused", state.append("presentationGeneration", "0").text(), false},
      {"headPose yaw later duplicate refused",
       state.with("headPose", R"({"yaw":1,"pitch":2,"roll":3,"yaw":"x"})").text(), false},
      {"keys in reverse order", state.reversed().text(), true},
      {"keys in reverse order, a later duplicate refused", state.reversed().append("blinkRequest", "-1").text(), false},

      {"headPose array of three", state.with("headPose", "[0,0,0]").text(), false},
      {"angles without range", pose.with("headPose", R"({"yaw":-1e300,"pitch":720,"roll":-18446744073709551616})").text(), true},
      {"angle keys only at top level", state.without("headPose").with("yaw", "0").with("pitch", "0").with("roll", "0").text(), false},

      {"emotion array", state.with("emotion", "[\"happy\"]").text(), false},

      {"zoomRatio smallest subnormal", state.with("zoomRatio", "5e-324").text(), true},
      {"zoomRatio without upper bound", state.with("zoomRatio", "1e308").text(), true},
      {"zoomRatio -0.0", state.with("zoomRatio", "-0.0").text(), false},
      {"zoomRatio underflows to 0", state.with("zoomRatio", "1e-400").text(), false},


      {"optional keys present and valid",
       state.with("finalWinkRequest", "0").with("skyEvening", "true").with("pokeRequest", "18446744073709551615").text(), true},

      {"trailing comma", stateText.substr(0, stateText.size() - 1).append(",}"), false},
      {"text after the object", stateText + "{}", false},
      {"single-quoted string", state.with("clip", "'idle'").text(), false},
      {"comment", std::string("{/*c*/").append(stateText, 1), false},
      {"invalid UTF-8 in an unnamed string", state.with("note", "\"\xC3\x28\"").text(), false},
      {"lone surrogate in an unnamed string", state.with("note", R"("\udc00")").text(), false},
      {"raw tab in an unnamed string", state.with("note", "\"a\tb\"").text(), false},
  });
  // clang-format on
}

// A last command of shutdown switches off the checks of the state keys, so even headPose 7 passes.
// The schema, sessionID, revision and sequence are still checked. The command is also settled by
// its last duplicate: stop followed by shutdown is accepted.
TEST(ControlMessage, CommandFormChecks) {
  JsonObject shutdown = controlShutdown();
  // Answers only: which of these write the log line is for the log tests.
  // clang-format off
  expectAnswers(plugin().validControl, {
      {"shutdown", shutdown.text(), true},
      {"shutdown ignores the state keys", controlState().with("command", "\"shutdown\"").with("headPose", "7").text(), true},
      {"shutdown with headPose malformed", shutdown.with("headPose", "[]").text(), true},
      {"shutdown still needs the schema", shutdown.with("schema", "\"norvi.unity.avatar-control.v0\"").text(), false},
      {"shutdown still needs sessionID", shutdown.without("sessionID").text(), false},
      {"shutdown still needs revision", shutdown.with("revision", "\"\"").text(), false},
      {"shutdown still needs the sequence", shutdown.with("sequence", "0").text(), false},
      {"command other case", shutdown.with("command", "\"Shutdown\"").text(), false},
      {"command other", controlState().with("command", "\"reset\"").text(), false},
      {"later command counts", shutdown.with("command", "\"stop\"").append("command", "\"shutdown\"").text(), true},
  });
  // clang-format on
}

// The limit counts the bytes before the NUL: 16384 is the longest text accepted and 16385 is
// already refused.
TEST(MessageText, Limits) {
  const std::string largest = controlStateOfSize(16384);
  // Checks the helper first: if it made a text of another length, the answers below would say
  // nothing about the limit.
  ASSERT_EQ(largest.size(), 16384u);
  // Null and empty text are refused by both validators, without a crash on the null pointer.
  for (auto validate : {plugin().validControl, plugin().validSpeech}) {
    EXPECT_FALSE(validate(nullptr));
    EXPECT_FALSE(validate(""));
  }
  EXPECT_TRUE(plugin().validControl(largest.c_str()));
  EXPECT_FALSE(plugin().validControl(controlStateOfSize(16385).c_str()));
  EXPECT_FALSE(plugin().validControl(controlStateOfSize(100000).c_str()));

  // Only the bytes before the first NUL count.
  std::string cut = controlState().text() + std::string(1, '\0') + "garbage";
  // The validator gets only a pointer, so it cannot learn the string's real size. If it did read
  // on, the trailing garbage would make the message unparsable and the answer false.
  EXPECT_TRUE(plugin().validControl(cut.c_str()));
}

// Text placed so that its last readable byte sits just before an inaccessible page:
// reading one byte further would fault.
class GuardedText {
 public:
  // Copies the bytes exactly as given and adds no terminator, so a caller who wants a NUL has to
  // include it in the string.
  explicit GuardedText(const std::string& bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages and adds one page for the guard. With 4096-byte pages,
    // 16385 bytes need five pages, 20480 bytes, and the mapping is 24576 bytes long.
    length_ = (bytes.size() + page_ - 1) / page_ * page_ + page_;
    void* base =
        ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Throwing here leaves nothing to release: the mapping failed, and the destructor does not run
    // for an object whose constructor threw.
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(base);
    char* guard = base_ + length_ - page_;
    ::mprotect(guard, page_, PROT_NONE);
    // Places the text against the end of the writable pages, not their start, so its last byte is
    // directly below the guard. In the example above, it begins 4095 bytes into the mapping.
    text_ = guard - bytes.size();
    std::memcpy(text_, bytes.data(), bytes.size());
  }
  // Releases the whole mapping, guard page included, which is why the start and full length are
  // kept and not just the text pointer.
  ~GuardedText() { ::munmap(base_, length_); }
  // A copy would hold the same addresses, and the second destructor would unmap memory that is
  // already released or in use for something else.
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  // Valid only while this object lives, and not necessarily NUL-terminated.
  const char* text() const { return text_; }

 private:
  std::size_t page_;
  std::size_t length_;
  // Start of the mapping, as munmap needs it; text_ points further in and cannot be used for that.
  char* base_;
  char* text_;
};

TEST(MessageText, ScanStopsAt16385Bytes) {
  // 16385 bytes without a NUL: refused without reading past them.
  GuardedText unterminated(controlStateOfSize(16385));
  EXPECT_FALSE(plugin().validControl(unterminated.text()));
  EXPECT_FALSE(plugin().validSpeech(unterminated.text()));
  // The longest text with its NUL as the last readable byte.
  GuardedText terminated(controlStateOfSize(16384) + std::string(1, '\0'));
  EXPECT_TRUE(plugin().validControl(terminated.text()));
}

}  // namespace
}  // namespace test
