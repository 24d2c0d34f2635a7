// The walk over a program's arguments that the tools' option parsers share.
#include "command_line/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace test {
namespace {

// Parses "--n N", "--x X", "--pick a|b" and "--name TEXT"; the error, empty when
// understood.
std::string parse(const std::vector<std::string>& arguments) {
  command_line::Arguments args(arguments);
  std::uint32_t n = 0;
  double x = 0;
  std::size_t pick = 0;
  std::string name;
  // next() returns null after an error as well as at the end of the list, so no branch has to
  // break out: the failing call records its error and the loop ends by itself.
  while (const std::string* next = args.next()) {
    if (*next == "--n") {
      // Only the description of the range is passed here. The walk puts the current option's name
      // before it, so "--n 11" gives "--n takes a whole number from 1 to 10".
      args.number<std::uint32_t>(1, 10, n, "a whole number from 1 to 10");
    } else if (*next == "--x") {
      args.number<double>(0, 1, x, "a number from 0 to 1");
    } else if (*next == "--pick") {
      args.oneOf({"a", "b"}, pick);
    } else if (*next == "--name") {
      args.text(name);
    } else {
      args.fail("unknown argument: " + *next);
    }
  }
  return args.error();
}

TEST(Arguments, TakesValuesAndReportsTheFirstError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {{"--n", "10", "--x", "0.5", "--pick", "b", "--name", "x"}, ""},
      {{"--x", "1e-3"}, ""},
      {{"--n"}, "--n needs a value"},
      {{"--name", ""}, "--name needs a value"},
      {{"--n", "11"}, "--n takes a whole number from 1 to 10"},
      {{"--n", "0"}, "--n takes a whole number from 1 to 10"},
      {{"--n", "3x"}, "--n takes a whole number from 1 to 10"},
      {{"--n", "-1"}, "--n takes a whole number from 1 to 10"},
      {{"--x", "nan"}, "--x takes a number from 0 to 1"},
      {{"--x", "inf"}, "--x takes a number from 0 to 1"},
      {{"--pick", "c"}, "--pick takes a or b"},
      // The walk stops at the first error: the later ones are never seen.
      {{"--bogus", "--n", "11"}, "unknown argument: --bogus"},
      {{"--n", "11", "--bogus"}, "--n takes a whole number from 1 to 10"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // front() needs at least one argument in each case. Several cases begin with the same option,
    // so the trace narrows a failure to the option, and the expected error tells the case.
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(parse(c.arguments), c.error);
  }
}

TEST(Arguments, ANumberAtTheEdgesOfItsTypeIsExact) {
  std::uint64_t out = 0;
  // 2^64 - 1 has no exact double: a parser that went through floating point would round it to 2^64
  // and miss the last digit.
  EXPECT_TRUE(command_line::parseNumber<std::uint64_t>(
      "18446744073709551615", 0, std::numeric_limits<std::uint64_t>::max(), out));
  EXPECT_EQ(out, std::numeric_limits<std::uint64_t>::max());
  // One more than the type holds, which would wrap to 0 in 64 bits. It has to be refused, and
  // `out` must keep what the call before stored.
  EXPECT_FALSE(command_line::parseNumber<std::uint64_t>(
      "18446744073709551616", 0, std::numeric_limits<std::uint64_t>::max(), out));
  EXPECT_EQ(out, std::numeric_limits<std::uint64_t>::max()) << "left alone";
}

}  // namespace
}  // namespace test
