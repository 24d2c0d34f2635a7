// The project's one JSON writer: what it writes reads back through the project's
// reader as the same values, and what it cannot encode makes no text at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace test {
namespace {

using platform::json::ObjectWriter;

TEST(JsonWriter, WritesNestedObjectsAndNumbersThatReadBackExactly) {
  ObjectWriter inner;
  inner.addNumber("third", 1.0 / 3).addNull("nothing");
  ObjectWriter outer;
  outer.addString("text", "caf\xc3\xa9 \"quoted\"\n")
      .addInt64("least", std::numeric_limits<std::int64_t>::min())
      .addUInt64("most", std::numeric_limits<std::uint64_t>::max())
      .addNumber("tiny", 5e-324)
      .addNumber("whole", 2.0)
      .addObject("inner", inner)
      .addBool("yes", true);
  const std::optional<std::string> text = outer.text();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(R"("whole":2,)"), std::string::npos) << *text;
  const platform::json::Document document(*text);
  const platform::json::Value root = document.root();
  EXPECT_EQ(root.find("text").asString(), "caf\xc3\xa9 \"quoted\"\n");
  EXPECT_EQ(root.find("least").asInteger<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(root.find("most").asUInt64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(root.find("tiny").asDouble(), 5e-324);
  EXPECT_EQ(root.find("inner").find("third").asDouble(), 1.0 / 3);
  EXPECT_TRUE(root.find("inner").find("nothing").isNull());
  EXPECT_EQ(root.find("yes").asBoolean(), true);
}

TEST(JsonWriter, WhatItCannotEncodeMakesNoText) {
  const std::string notUtf8 = "\xff";
  EXPECT_FALSE(ObjectWriter().addString("path", notUtf8).text().has_value());
  EXPECT_FALSE(ObjectWriter().addString(notUtf8, "").text().has_value());
  EXPECT_FALSE(ObjectWriter().addNumber("n", std::nan("")).text().has_value());
  EXPECT_FALSE(
      ObjectWriter().addNumber("n", std::numeric_limits<double>::infinity()).text().has_value());
  ObjectWriter bad;
  bad.addString("x", notUtf8);
  EXPECT_FALSE(ObjectWriter().addObject("inner", bad).text().has_value());
  // Only where the caller says a text may be bytes of any kind is it written as null.
  EXPECT_EQ(ObjectWriter().addTextOrNull("path", notUtf8).text(), R"({"path":null})");
  EXPECT_EQ(ObjectWriter().addTextOrNull("path", "/a").text(), R"({"path":"/a"})");
}

}  // namespace
}  // namespace test
