// The launcher's profile writer and the runner's parser held together: every profile
// the launcher writes parses back into the lists it was written from, whatever its
// paths hold, and the text the parser accepts is the text the writer makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isolation_profile.h"
#include "platform/sandbox_profile.h"

namespace {

namespace profile = platform::sandbox_profile;

// One layout of folders. The four paths go in this order to both launcher functions, and what is
// the label printed when a row fails.
struct Folders {
  const char* what;
  std::string readRoot;
  std::string dataFolder;
  std::string hostContainerDataFolder;
  std::string metalCacheFolder;
};

// The control character row splits its literal after \x01 because a hex escape takes every hex
// digit that follows, so an adjoining b would become part of the number.
TEST(SandboxProfile, WhatTheLauncherWritesParsesBackIntoItsLists) {
  const std::string support = "/Users/user/Library/Application Support/Norvi/BrisaneAvatar";
  // clang-format off
  const std::vector<Folders> cases = {
      {"the usual layout", "/Applications/Host.app", support,
       "/Users/user/Library/Containers/palvenworks.palvendeck/Data/Library/Application Support/Norvi/BrisaneAvatar",
       "/private/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal"},
      {"quotes and backslashes", "/App\"s/Host.app", "/home/a\\b/data", "/home/\"box\"", "/c/d/e/f"},
      {"letters beyond ASCII", "/Programme/H\xC3\xB6st.app", "/home/us\xC3\xA9r", "/home/\xE6\x97\xA5", "/c/d/e/f"},
      {"control characters", "/apps/Host.app", "/home/a\x01" "b", "/home/tab\there", "/c/d/e/new\nline"},
      {"folders under /private/var", "/private/var/app", "/private/var/data", "/var/host", "/private/var/c/d/e/f"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The expected lists and the text come from separate calls with the same four arguments, so a
    // path that the quoting changes shows up as a difference after parsing.
    const auto lists = launcher::isolationLists(c.readRoot, c.dataFolder, c.hostContainerDataFolder,
                                                c.metalCacheFolder);
    const auto text = launcher::isolationProfile(c.readRoot, c.dataFolder,
                                                 c.hostContainerDataFolder, c.metalCacheFolder);
    // ASSERT rather than EXPECT, because the text is dereferenced below.
    ASSERT_TRUE(text) << c.what;
    std::string error;
    const auto parsed = profile::parse(*text, error);
    ASSERT_TRUE(parsed) << c.what << ": " << error;
    EXPECT_EQ(*parsed, lists) << c.what;
    // Closes the circle in the other direction: formatting the parsed lists must give the
    // launcher's text byte for byte, so a difference in spacing, order or escaping fails even when
    // the lists agree.
    EXPECT_EQ(profile::format(*parsed), text) << c.what;
  }
}

TEST(SandboxProfile, ListsTheParserRefusesAreNamed) {
  // One path in each of the four lists. The refused rows below each change a single list of this
  // value, so accepting it first ties every refusal to that change.
  const profile::Lists good{{"/"}, {"/usr/lib"}, {"/w"}, {"/c"}};
  // clang-format off
  const std::vector<std::pair<profile::Lists, std::string>> cases = {
      {{{"/"}, {"usr/lib"}, {"/w"}, {"/c"}}, "a path must be absolute"},
      {{{"/"}, {"/usr/../etc"}, {"/w"}, {"/c"}}, "a path must be absolute"},
      {{{}, {"/usr/lib"}, {"/w"}, {"/c"}}, "expected"},
      {{{"/"}, {"/usr/lib"}, {"/w"}, {}}, "expected"},
  };
  // clang-format on
  std::string error;
  EXPECT_EQ(profile::parse(profile::format(good).value(), error), good) << error;
  for (const auto& [lists, reason] : cases) {
    // The writer does not judge the lists: it makes text even from a relative path or an empty
    // list, and the refusal has to come from the parser. A path with a .. component gets the same
    // reason as one without a leading slash.
    const auto text = profile::format(lists);
    ASSERT_TRUE(text);
    EXPECT_FALSE(profile::parse(*text, error)) << *text;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  // The byte C3 opens a two-byte UTF-8 sequence that the end of the text cuts off.
  EXPECT_FALSE(profile::parse("(version 1)\xC3", error));
  EXPECT_EQ(error, "the text is not valid UTF-8");
}

}  // namespace
