// Reading the producer's status report: every member exact over its full range, and
// nothing accepted that is not a report.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "receiver/status.h"
#include "support/json_object.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// A report with every counter at its largest value; overrides as JsonObject::changed.
std::string statusText(const std::map<std::string, std::string>& overrides = {}) {
  // The five 64-bit counters run from 2^64 - 1 down to 2^64 - 5, each different. A parser that
  // mixed up two members would show, and so would one that went through a double, which rounds all
  // five to 2^64.
  const JsonObject report = {
      {"schema", "\"norvi.brisane.avatar-status.v1\""},
      {"sessionID", "\"s\\u00e9ssion \\\"1\\\"\""},
      {"buildID", "\"build-7\""},
      {"producerPID", "-2147483648"},
      {"state", "\"failed\""},
      {"errorCode", "\"graphics-unavailable\""},
      {"appliedControlSequence", "18446744073709551615"},
      {"presentationGeneration", "18446744073709551614"},
      {"streamFile", "\"frames-1-X.bin\""},
      {"firstFrameSequenceForControl", "18446744073709551613"},
      {"completedFrames", "18446744073709551612"},
      {"droppedFrames", "18446744073709551611"},
      {"consecutiveGPUFailures", "4294967295"},
  };
  return report.changed(overrides).text();
}

// The added `unknownMember` holds an array, so the test also shows that a member the parser does
// not know leaves the report valid.
TEST(StatusParse, ReadsEveryMemberExactly) {
  const auto status = receiver::parseStatus(statusText({{"unknownMember", "[1]"}}));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->schema, "norvi.brisane.avatar-status.v1");
  EXPECT_EQ(status->sessionID, "s\xc3\xa9ssion \"1\"");
  EXPECT_EQ(status->buildID, "build-7");
  // The smallest 32-bit value is written as a difference because 2147483648 by itself does not fit
  // an int.
  EXPECT_EQ(status->producerPID, -2147483647 - 1);
  EXPECT_EQ(status->state, "failed");
  EXPECT_EQ(status->errorCode, "graphics-unavailable");
  EXPECT_EQ(status->appliedControlSequence, 18446744073709551615u);
  EXPECT_EQ(status->presentationGeneration, 18446744073709551614u);
  EXPECT_EQ(status->streamFile, "frames-1-X.bin");
  EXPECT_EQ(status->firstFrameSequenceForControl, 18446744073709551613u);
  EXPECT_EQ(status->completedFrames, 18446744073709551612u);
  EXPECT_EQ(status->droppedFrames, 18446744073709551611u);
  EXPECT_EQ(status->consecutiveGPUFailures, 4294967295u);
}

// One change to the otherwise valid report of `statusText`, so that a refusal can only come from
// that member. An empty override removes the member.
struct BadReport {
  const char* name;
  std::map<std::string, std::string> overrides;
};

void PrintTo(const BadReport& c, std::ostream* out) { *out << c.name; }

class StatusParseRefuses : public ::testing::TestWithParam<BadReport> {};

TEST_P(StatusParseRefuses, WhatIsNoReport) {
  const std::string text = statusText(GetParam().overrides);
  EXPECT_FALSE(receiver::parseStatus(text).has_value()) << text;
}

// The range rows sit one past the limit: 18446744073709551616 is 2^64, 4294967296 is 2^32 and
// 2147483648 is 2^31. "1.0" is refused although its value is whole, because a counter must be
// written as an integer.
const BadReport kBadReports[] = {
    {"OtherSchema", {{"schema", "\"norvi.brisane.avatar-status.v2\""}}},
    {"NoSchema", {{"schema", ""}}},
    {"SequenceOf2To64", {{"appliedControlSequence", "18446744073709551616"}}},
    {"NegativeCounter", {{"completedFrames", "-1"}}},
    {"FloatingCounter", {{"droppedFrames", "1.0"}}},
    {"CounterAsString", {{"completedFrames", "\"5\""}}},
    {"CounterAsBoolean", {{"presentationGeneration", "true"}}},
    {"FailuresBeyond32Bits", {{"consecutiveGPUFailures", "4294967296"}}},
    {"PidBeyond32Bits", {{"producerPID", "2147483648"}}},
    {"NullState", {{"state", "null"}}},
    {"NoErrorCode", {{"errorCode", ""}}},
    {"NoStreamFile", {{"streamFile", ""}}},
};

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BadReports, StatusParseRefuses, ::testing::ValuesIn(kBadReports),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StatusParse, RefusesTextsThatAreNoObject) {
  for (const char* text : {"", "[]", "\"norvi.brisane.avatar-status.v1\"", "{\"schema\":"}) {
    EXPECT_FALSE(receiver::parseStatus(text).has_value()) << text;
  }
}

TEST(StatusWatch, KeepsTheLatestValidReport) {
  TempDir dir;
  const std::string path = dir.file("status.json");
  receiver::StatusWatch watch(dir.path());
  EXPECT_FALSE(watch.poll());
  EXPECT_FALSE(watch.latest().has_value());

  writeFile(path, statusText({{"state", "\"active\""}, {"completedFrames", "1"}}));
  EXPECT_TRUE(watch.poll());
  // Nothing was written since the last poll, so there is no news, though the report is still held.
  EXPECT_FALSE(watch.poll());
  ASSERT_TRUE(watch.latest().has_value());
  EXPECT_EQ(watch.latest()->completedFrames, 1u);

  writeFile(path, "{\"schema\":");
  // The file changed but holds a cut-off object: poll reports nothing new and the earlier report
  // stays, with its count of 1.
  EXPECT_FALSE(watch.poll());
  EXPECT_EQ(watch.latest()->completedFrames, 1u);

  // Replaced the way the producer replaces it.
  writeFile(path + ".tmp", statusText({{"state", "\"stopping\""}, {"completedFrames", "2"}}));
  // A rename swaps the whole file at once, so a reader finds either the old report or the new one,
  // never a part.
  ASSERT_EQ(::rename((path + ".tmp").c_str(), path.c_str()), 0);
  EXPECT_TRUE(watch.poll());
  EXPECT_EQ(watch.latest()->state, "stopping");
  EXPECT_EQ(watch.latest()->completedFrames, 2u);
}

}  // namespace
}  // namespace test
