// Conformance with the public JSON parsing test suite (read from the shared folder
// beside the source tree, never copied into it). Its cases are named y_ (must be
// accepted), n_ (must be refused) and i_ (left to the reader).
//
// Through the export each case is embedded as the value of an unnamed key, the last
// member of an otherwise valid control message: prefix `...,"unnamedCase":`, then the
// case, then `}`. The embedding cannot close the outer object early (the `}` after
// it would be trailing garbage) and has no room for text before the case, so an n_
// case can become valid only when it is a value followed by further members: a comma
// at nesting depth 0 followed by a key. Such a case is expected to be accepted
// exactly when both its halves are valid. No case of the suite at hand has that shape;
// a text with a NUL byte ends there (only the bytes before it count), which cuts
// the closing brace off as well.
//
// Our decisions for the i_ cases (see decisionFor): numbers of any size are valid
// (beyond 64 bits they are doubles, beyond a double's range infinite or zero), and
// nesting of any depth is valid; a text that is not valid UTF-8 (UTF-16 and Latin-1
// included), holds an escaped lone surrogate or starts with a byte order mark is
// refused.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json_reader.h"
#include "support/environment_skip.h"
#include "support/messages.h"
#include "support/plugin_library.h"

namespace test {
namespace {

namespace fs = std::filesystem;

struct SuiteCase {
  std::string name;
  std::string text;
};

std::vector<SuiteCase> loadSuite() {
  std::vector<SuiteCase> cases;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(KOBAL_JSON_TEST_SUITE, error)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text(static_cast<std::size_t>(entry.file_size()), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    cases.push_back({entry.path().filename().string(), std::move(text)});
  }
  return cases;
}

// Where a comma at nesting depth 0, outside strings, is followed by a key; npos if
// nowhere.
std::size_t memberTail(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) {
      std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
      if (next != std::string::npos && text[next] == '"') return i;
    }
  }
  return std::string::npos;
}

std::optional<bool> decisionFor(const std::string& name) {
  struct Rule {
    const char* prefix;
    bool accepted;
  };
  static const Rule rules[] = {
      {"i_number_", true},
      {"i_structure_500_nested_arrays", true},
      {"i_string_", false},
      {"i_object_key_lone_2nd_surrogate", false},
      {"i_structure_UTF-8_BOM", false},
  };
  for (const Rule& rule : rules) {
    if (name.starts_with(rule.prefix)) return rule.accepted;
  }
  return std::nullopt;
}

std::string embedded(const std::string& text) {
  std::string message = controlState().text();
  message.pop_back();
  return message + ",\"unnamedCase\":" + text + "}";
}

class JsonTestSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    cases_ = loadSuite();
    if (cases_.empty())
      KOBAL_ENVIRONMENT_SKIP("no JSON test suite at " << KOBAL_JSON_TEST_SUITE
                                                      << " (set KOBAL_JSON_TEST_SUITE)");
  }
  std::vector<SuiteCase> cases_;
};

TEST_F(JsonTestSuite, ReaderAlone) {
  for (const SuiteCase& c : cases_) {
    bool valid = platform::json::Document(c.text).valid();
    switch (c.name[0]) {
      case 'y': EXPECT_TRUE(valid) << c.name; break;
      case 'n': EXPECT_FALSE(valid) << c.name; break;
      case 'i': {
        auto decided = decisionFor(c.name);
        ASSERT_TRUE(decided) << c.name << " is not decided";
        EXPECT_EQ(valid, *decided) << c.name;
        break;
      }
      default: break;
    }
  }
}

TEST_F(JsonTestSuite, NumbersLeftToTheReaderAreDoubles) {
  for (const SuiteCase& c : cases_) {
    if (!c.name.starts_with("i_number_")) continue;
    platform::json::Document doc(c.text);
    ASSERT_EQ(doc.root().size(), 1u) << c.name;
    platform::json::Value number = *doc.root().elements().begin();
    EXPECT_TRUE(number.isNumber() && !number.isIntegral() && number.asDouble()) << c.name;
  }
}

TEST_F(JsonTestSuite, EmbeddedInAControlMessage) {
  ASSERT_TRUE(plugin().validControl(embedded("0").c_str()));
  for (const SuiteCase& c : cases_) {
    std::string message = embedded(c.text);
    bool accepted = plugin().validControl(message.c_str());
    switch (c.name[0]) {
      case 'y':
        ASSERT_LE(message.size(), 16384u) << c.name;
        EXPECT_TRUE(accepted) << c.name;
        break;
      case 'n': {
        std::size_t tail = memberTail(c.text);
        bool completed =
            tail != std::string::npos && platform::json::Document(c.text.substr(0, tail)).valid() &&
            platform::json::Document(std::string("{").append(c.text, tail + 1).append("}")).valid();
        EXPECT_EQ(accepted, completed) << c.name;
        break;
      }
      case 'i': EXPECT_EQ(accepted, decisionFor(c.name).value_or(!accepted)) << c.name; break;
      default: break;
    }
  }
}

}  // namespace
}  // namespace test
