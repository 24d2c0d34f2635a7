// The system-call filter's builder: every jump lands where its label was placed, a
// switch reaches each case's label and no other, and a program it cannot express (a
// jump too far for the 8-bit offset, a label nowhere or twice, a jump back or off the
// end, a switch without cases or with a value twice) is refused before anything is
// installed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "filter_builder.h"
#include "filter_run.h"

namespace {

using sandbox::Failure;
using sandbox::seccomp::FilterBuilder;
using sandbox::seccomp::test::decide;

constexpr std::uint32_t kAllow = 1;
constexpr std::uint32_t kDeny = 2;
constexpr std::uint32_t kCaseAction = 1000;

// Where the jump at `at` goes when its comparison holds, and when it does not.
std::pair<std::size_t, std::size_t> targets(const std::vector<sock_filter>& code, std::size_t at) {
  return {at + 1 + code.at(at).jt, at + 1 + code.at(at).jf};
}

TEST(FilterBuilder, JumpsLandOnTheirLabels) {
  FilterBuilder program;
  const auto atRet = program.label();
  const auto atReturnIf = program.label();
  const auto alsoAtReturnIf = program.label();
  // Instructions 0 to 6; returnIfAtLeast makes two, a jump and a return.
  program.load(0);
  program.jumpIfEqual(7, atRet, atReturnIf);
  program.jumpIfEqual(8, FilterBuilder::kNext, alsoAtReturnIf);
  program.place(atRet);
  program.ret(kAllow);
  program.place(atReturnIf);
  program.place(alsoAtReturnIf);
  program.returnIfAtLeast(9, kDeny);
  program.ret(kAllow);
  const std::vector<sock_filter> code = program.finish();
  ASSERT_EQ(code.size(), 7u);
  EXPECT_EQ(targets(code, 1), std::make_pair(std::size_t{3}, std::size_t{4}));
  EXPECT_EQ(targets(code, 2), std::make_pair(std::size_t{3}, std::size_t{4}));
  EXPECT_EQ(targets(code, 4), std::make_pair(std::size_t{5}, std::size_t{6}));
  EXPECT_EQ(code[1].k, 7u);
  EXPECT_EQ(code[4].code, BPF_JMP | BPF_JGE | BPF_K);
  EXPECT_EQ(code[4].k, 9u);
  EXPECT_EQ(code[5].code, BPF_RET | BPF_K);
  EXPECT_EQ(code[5].k, kDeny);
}

// A switch over `count` scattered values given in no order, each case returning its
// own action, run for every number from below the first value to past the last.
TEST(FilterBuilder, ASwitchReachesEachCaseAndNoOther) {
  for (const std::uint32_t count : {1u, 2u, 3u, 4u, 7u, 100u}) {
    FilterBuilder program;
    std::vector<FilterBuilder::Case> cases;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t value = ((i * 37) % count) * 3 + 1;
      cases.push_back({value, program.label()});
    }
    const auto otherwise = program.label();
    program.load(0);
    program.switchOn(cases, otherwise);
    for (const FilterBuilder::Case& c : cases) {
      program.place(c.to);
      program.ret(kCaseAction + c.value);
    }
    program.place(otherwise);
    program.ret(kDeny);
    const std::vector<sock_filter> code = program.finish();
    for (std::uint32_t number = 0; number <= count * 3 + 2; ++number) {
      seccomp_data call{};
      call.nr = static_cast<int>(number);
      const bool isCase = number % 3 == 1 && number < count * 3;
      EXPECT_EQ(decide(code, call), isCase ? kCaseAction + number : kDeny)
          << number << " of " << count << " cases";
    }
  }
}

// A jump over `skipped` instructions, the longest an offset holds being 255.
std::vector<sock_filter> jumpOver(std::size_t skipped) {
  FilterBuilder program;
  const auto end = program.label();
  program.load(0);
  program.jumpIfEqual(1, end);
  for (std::size_t i = 0; i < skipped; ++i) program.ret(kDeny);
  program.place(end);
  program.ret(kAllow);
  return program.finish();
}

TEST(FilterBuilder, TheLongestJumpAnOffsetHolds) {
  const std::vector<sock_filter> code = jumpOver(255);
  EXPECT_EQ(code.at(1).jt, 255);
  EXPECT_EQ(targets(code, 1).first, code.size() - 1);
}

TEST(FilterBuilder, RefusesWhatItCannotExpress) {
  struct Case {
    std::string what;
    std::function<void()> build;
  };
  const std::vector<Case> cases = {
      {"a jump over 256 instructions", [] { jumpOver(256); }},
      {"a jump over far more", [] { jumpOver(1000); }},
      {"a label never placed",
       [] {
         FilterBuilder program;
         program.jumpIfEqual(1, program.label());
         program.ret(kAllow);
         program.finish();
       }},
      {"a label placed twice",
       [] {
         FilterBuilder program;
         const auto once = program.label();
         program.place(once);
         program.ret(kAllow);
         program.place(once);
         program.ret(kAllow);
         program.finish();
       }},
      {"a jump back",
       [] {
         FilterBuilder program;
         const auto start = program.label();
         program.place(start);
         program.load(0);
         program.jumpIfEqual(1, start);
         program.ret(kAllow);
         program.finish();
       }},
      {"a jump past the last instruction",
       [] {
         FilterBuilder program;
         const auto end = program.label();
         program.jumpIfEqual(1, end);
         program.ret(kAllow);
         program.place(end);
         program.finish();
       }},
      {"no instruction", [] { FilterBuilder().finish(); }},
      {"a switch without cases",
       [] {
         FilterBuilder program;
         program.switchOn({}, program.label());
       }},
      {"a switch with a value twice",
       [] {
         FilterBuilder program;
         program.switchOn({{3, program.label()}, {5, program.label()}, {3, program.label()}},
                          program.label());
       }},
      {"more instructions than the kernel takes",
       [] {
         FilterBuilder program;
         for (std::size_t i = 0; i <= BPF_MAXINSNS; ++i) program.ret(kAllow);
         program.finish();
       }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.build(), Failure) << c.what;
}

}  // namespace
