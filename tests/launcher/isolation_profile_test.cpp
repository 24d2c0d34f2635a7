// The sandbox profile: "/var" aliases, filter expressions, the whole profile for a
// typical layout against a golden text, and its stored copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "isolation_profile.h"
#include "support/temp_dir.h"

using launcher::isolationProfile;
using launcher::withVarAliases;
using platform::files::OpenFolder;
using platform::sandbox_profile::filters;
using Paths = std::vector<std::string>;

namespace {

// A path at or below "/private/var" gets a second form without "/private", and these forms are
// added after all the inputs. "/private/variable" only shares the leading letters and gets none.
// The repeated last input is dropped, so six inputs give five distinct paths and two aliases,
// seven in all.
TEST(VarAliases, AliasesFollowInInputOrderWithoutRepeats) {
  EXPECT_EQ(withVarAliases({"/private/var/db/dyld", "/tmp", "/private/var", "/private/variable",
                            "/var/x", "/private/var/db/dyld"}),
            (Paths{"/private/var/db/dyld", "/tmp", "/private/var", "/private/variable", "/var/x",
                   "/var/db/dyld", "/var"}));
  // The alias of "/private/var/a" is already among the inputs and is not added again; other
  // folders below "/private" have no alias.
  EXPECT_EQ(withVarAliases({"/private/etc", "/private/tmp/x", "/var/a", "/private/var/a"}),
            (Paths{"/private/etc", "/private/tmp/x", "/var/a", "/private/var/a"}));
  EXPECT_EQ(withVarAliases({}), Paths{});
}

TEST(Filters, QuotePathsAsJsonStringsWithSlashesPlain) {
  struct Case {
    Paths paths;
    const char* kind;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {{"/System", "/usr/lib"}, "subpath", R"((subpath "/System") (subpath "/usr/lib"))"},
      {{"/Users/user/a\"b"}, "literal", R"((literal "/Users/user/a\"b"))"},
      {{"/Users/user/a\\b"}, "literal", R"((literal "/Users/user/a\\b"))"},
      {{"/Users/us\xC3\xA9r"}, "literal", "(literal \"/Users/us\xC3\xA9r\")"},
      {{"/a\x01" "b\tc\nd"}, "literal", R"((literal "/a\u0001b\tc\nd"))"},
      {{"/a/b/c"}, "subpath", R"((subpath "/a/b/c"))"},
      {{}, "literal", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(filters(c.paths, c.kind), c.text);
  }
}

// One bad path makes the whole result absent; it is not just left out, which would give a profile
// that silently lacks a folder. The byte 0xFF occurs nowhere in UTF-8.
TEST(Filters, PathThatIsNotUtf8HasNoFilter) {
  EXPECT_EQ(filters({"/ok", "/bad\xFF"}, "subpath"), std::nullopt);
  // 0xC3 opens a two-byte character whose second byte is missing here, and isolationProfile()
  // passes the failure of that single folder on to its caller.
  EXPECT_EQ(isolationProfile("/Applications/Host.app", "/home/\xC3", "/c", "/m/a/b/c"),
            std::nullopt);
}

// The paths of the filter expressions in a text, in order (for paths without '"').
Paths expressions(const std::string& text) {
  Paths found;
  // The loop has no step of its own: the body moves past a whole expression, or by one character
  // so that expressions nested in another form are still found.
  for (std::size_t at = 0; (at = text.find('(', at)) != std::string::npos;) {
    const std::size_t open = text.find(" \"", at);
    // The kind is the text between the parenthesis and the next blank and quote. In (subpath
    // "/usr") the quote's blank is at 8, so the 7 characters from 1 on are taken. An outer form
    // such as "(require-any (literal" yields a longer text that matches neither kind. Without a
    // further quote the length is 0 and the kind is empty.
    const std::string kind = text.substr(at + 1, open == std::string::npos ? 0 : open - at - 1);
    if (kind != "literal" && kind != "subpath") {
      ++at;
      continue;
    }
    // The path starts two characters after the blank, behind the quote. In (subpath "/usr") it
    // runs from 10 to the closing quote at 14, which gives 14 - 8 - 2 = 4 characters.
    const std::size_t close = text.find("\")", open + 2);
    // An expression that is not closed ends the scan; the paths found so far are still returned.
    if (close == std::string::npos) break;
    found.push_back(text.substr(open + 2, close - open - 2));
    at = close + 2;
  }
  return found;
}

// The whole profile for a typical layout, as the launcher must write it, apart from
// the ancestor literals: they have no order of their own and stand at <ancestors>.
constexpr std::string_view kTypicalProfile =
    R"((version 1)(allow default)(deny network*))"
    R"((deny file-read* (require-not (require-any <ancestors> (subpath "/System"))"
    R"( (subpath "/usr/lib") (subpath "/usr/share") (subpath "/usr/bin") (subpath "/bin"))"
    R"( (subpath "/dev") (subpath "/private/etc") (subpath "/private/var/db/dyld"))"
    R"( (subpath "/Library/Apple/System/Library") (subpath "/Library/Fonts"))"
    R"( (subpath "/Library/ColorSync") (subpath "/Applications/Host.app"))"
    R"( (subpath "/Users/user/Library/Application Support/Norvi/BrisaneAvatar"))"
    R"( (subpath "/Users/user/Library/Containers/palvenworks.palvendeck/Data/Library/Application Support/Norvi/BrisaneAvatar"))"
    R"( (subpath "/private/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal"))"
    R"( (subpath "/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal"))"
    R"( (subpath "/var/db/dyld")))))"
    R"((deny file-write* (require-not (require-any (subpath "/Users/user/Library/Application Support/Norvi/BrisaneAvatar"))"
    R"( (subpath "/Users/user/Library/Containers/palvenworks.palvendeck/Data/Library/Application Support/Norvi/BrisaneAvatar"))"
    R"( (subpath "/private/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal"))"
    R"( (subpath "/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal")))))"
    R"((allow file-write-data (literal "/private/var/folders/ab/cd/C"))"
    R"( (literal "/private/var/folders/ab/cd") (literal "/var/folders/ab/cd/C"))"
    R"( (literal "/var/folders/ab/cd"))(deny mach-lookup (global-name "com.apple.lsd.open"))"
    R"( (global-name "com.apple.lsd.modifydb")))";
// TypicalLayout cuts the golden text in two at this mark, so it must occur there exactly once.
constexpr std::string_view kAncestorsMark = "<ancestors>";

// The profile must start with the golden text before the mark and end with the text after it. What
// is left between the two is the list of ancestor literals, which is compared as a set because its
// order is not fixed.
TEST(IsolationProfile, TypicalLayout) {
  const auto profile = isolationProfile(
      "/Applications/Host.app", "/Users/user/Library/Application Support/Norvi/BrisaneAvatar",
      "/Users/user/Library/Containers/palvenworks.palvendeck/Data/Library/Application "
      "Support/Norvi/BrisaneAvatar",
      "/private/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal");
  ASSERT_TRUE(profile);

  const std::size_t mark = kTypicalProfile.find(kAncestorsMark);
  const std::string_view before = kTypicalProfile.substr(0, mark);
  const std::string_view after = kTypicalProfile.substr(mark + kAncestorsMark.size());
  // Without this check the two golden parts could overlap in a profile that is too short, and the
  // length computed below would wrap round to a huge number.
  ASSERT_GE(profile->size(), before.size() + after.size());
  ASSERT_TRUE(profile->starts_with(before)) << *profile;
  ASSERT_TRUE(profile->ends_with(after)) << *profile;
  const std::string first =
      profile->substr(before.size(), profile->size() - before.size() - after.size());

  const Paths literals = expressions(first);
  // expressions() returns the paths of both kinds without saying which was which, so a subpath
  // among the ancestors, which would open the whole tree below it, has to be ruled out separately.
  EXPECT_EQ(first.find("(subpath"), std::string::npos);
  // The set drops repeats, so equal sizes in the next check mean that no path was listed twice.
  const std::set<std::string> ancestors(literals.begin(), literals.end());
  EXPECT_EQ(literals.size(), ancestors.size()) << "no literal twice";
  const std::string cd = "/private/var/folders/ab/cd";
  const std::string cdAlias = "/var/folders/ab/cd";
  const std::string home = "/Users/user/Library";
  const std::string box = home + "/Containers/palvenworks.palvendeck";
  // These are the folders strictly above the allowed ones, up to the root: "/usr/lib" brings in
  // "/usr" and "/", while "/System" brings in only "/". The allowed folders themselves are absent
  // since their subpath expressions cover them.
  EXPECT_EQ(ancestors, (std::set<std::string>{
                           "/",
                           "/usr",
                           "/Applications",
                           "/Library",
                           "/Library/Apple",
                           "/Library/Apple/System",
                           "/Users",
                           "/Users/user",
                           home,
                           home + "/Application Support",
                           home + "/Application Support/Norvi",
                           home + "/Containers",
                           box,
                           box + "/Data",
                           box + "/Data/Library",
                           box + "/Data/Library/Application Support",
                           box + "/Data/Library/Application Support/Norvi",
                           "/private",
                           "/private/var",
                           "/private/var/db",
                           "/private/var/folders",
                           "/private/var/folders/ab",
                           cd,
                           cd + "/C",
                           cd + "/C/local.norvi.brisane-avatar-renderer",
                           "/var",
                           "/var/folders",
                           "/var/folders/ab",
                           cdAlias,
                           cdAlias + "/C",
                           cdAlias + "/C/local.norvi.brisane-avatar-renderer",
                           "/var/db",
                       }));
  // The one alias the ancestor set needed comes last.
  ASSERT_FALSE(literals.empty());
  EXPECT_EQ(literals.back(), "/var/db");
  // Nothing but literals separated by single blanks.
  EXPECT_EQ(filters(literals, "literal"), first);
}

// Going up from "c/d/e/f" passes "c/d/e", "c/d" and "c" and then reaches an empty path, where the
// walk has to stop without listing it. The absolute entries in the set come from the profile's
// fixed system folders.
TEST(IsolationProfile, RelativePathsEndTheAncestorWalkAtTheEmptyPath) {
  const auto profile = isolationProfile("apps/Host.app", "home/data", "home/box", "c/d/e/f");
  ASSERT_TRUE(profile);
  // "/System" is the first subpath, right behind the ancestor literals, so cutting the text there
  // leaves no other path in it. expressions() skips the unfinished outer forms.
  const std::size_t secondAt = profile->find(" (subpath \"/System\")");
  ASSERT_NE(secondAt, std::string::npos);
  const Paths literals = expressions(profile->substr(0, secondAt));
  EXPECT_EQ(std::set<std::string>(literals.begin(), literals.end()),
            (std::set<std::string>{"/", "/usr", "/private", "/private/var", "/private/var/db",
                                   "/Library", "/Library/Apple", "/Library/Apple/System", "apps",
                                   "home", "c", "c/d", "c/d/e", "/var", "/var/db"}));
}

// The earlier file starts with a byte-order mark and ends in a newline, so any of its bytes kept
// by the new one would show. The folders hold a non-ASCII letter to show that it is stored as the
// same UTF-8 bytes.
TEST(StoredProfile, ExactBytesReplacedAtomically) {
  test::TempDir logs;
  const std::string stored = logs.file("isolation.sb");
  test::writeFile(stored,
                  "\xEF\xBB\xBF"
                  "an earlier profile\n");

  const auto profile = isolationProfile("/a", "/us\xC3\xA9r/data", "/us\xC3\xA9r/box", "/c/d/e/f");
  ASSERT_TRUE(profile);
  // create() returns a variant; if it holds anything but an open folder, std::get throws and the
  // test fails here.
  ASSERT_TRUE(launcher::storeIsolationProfile(std::get<OpenFolder>(OpenFolder::create(logs.path())),
                                              *profile));
  // No byte-order mark, no newline added: the bytes are the profile's.
  EXPECT_EQ(test::readFile(stored), *profile);
  // A temporary file left beside the profile would appear as a second name.
  EXPECT_EQ(logs.names(), Paths{"isolation.sb"});
}

// A directory holds the profile's name, and the file inside keeps it from being removed as an
// empty one. Storing must report the failure, leave that directory in place and clear away any
// file it wrote on the way.
TEST(StoredProfile, AFailedWriteLeavesNothingBehind) {
  test::TempDir logs;
  std::filesystem::create_directories(logs.file("isolation.sb"));
  test::writeFile(logs.file("isolation.sb/in-the-way"), "");
  EXPECT_FALSE(launcher::storeIsolationProfile(
      std::get<OpenFolder>(OpenFolder::create(logs.path())), "(version 1)"));
  EXPECT_EQ(logs.names(), Paths{"isolation.sb"});
}

// A link planted at the name is replaced, and what it points at is left alone.
TEST(StoredProfile, NeverWritesThroughALink) {
  test::TempDir logs;
  test::TempDir elsewhere;
  test::writeFile(elsewhere.file("target"), "theirs");
  ASSERT_EQ(::symlink(elsewhere.file("target").c_str(), logs.file("isolation.sb").c_str()), 0);
  ASSERT_TRUE(launcher::storeIsolationProfile(std::get<OpenFolder>(OpenFolder::create(logs.path())),
                                              "(version 1)"));
  // readFile() follows links, so this line would also pass if the profile had been written through
  // the link; only the unchanged target in the next check tells the two apart.
  EXPECT_EQ(test::readFile(logs.file("isolation.sb")), "(version 1)");
  EXPECT_EQ(test::readFile(elsewhere.file("target")), "theirs");
}

}  // namespace
