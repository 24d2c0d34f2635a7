// Path strings and their symbolic-link resolution.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace paths = platform::paths;

namespace {

// A path and the three results expected for it. An empty string means that the part doesn't exist.
struct Decomposition {
  const char* path;
  const char* lessLast;
  const char* last;
  const char* extension;
};

// Trailing and repeated slashes don't create empty components, and the root is its own parent and
// its own last component. The extension comes from the last component alone, after its last dot,
// with its case kept, so "/x.app/Host" and "trailing." have none.
constexpr Decomposition kDecompositions[] = {
    {"/a/b/c", "/a/b", "c", ""},
    {"/a/b/", "/a", "b", ""},
    {"/a", "/", "a", ""},
    {"/", "/", "/", ""},
    {"//", "/", "/", ""},
    {"a", "", "a", ""},
    {"a/b", "a", "b", ""},
    {"", "", "", ""},
    {"/a//b", "/a", "b", ""},
    {"/x/Host.app", "/x", "Host.app", "app"},
    {"/x/Host.APP/", "/x", "Host.APP", "APP"},
    {"/x.app/Host", "/x.app", "Host", ""},
    {"/x/archive.tar.gz", "/x", "archive.tar.gz", "gz"},
    {"/x/trailing.", "/x", "trailing.", ""},
};

TEST(PathStrings, TakeComponentsApart) {
  for (const auto& c : kDecompositions) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::deletingLastComponent(c.path), c.lessLast);
    EXPECT_EQ(paths::lastComponent(c.path), c.last);
    EXPECT_EQ(paths::extension(c.path), c.extension);
  }
}

// A slash is added only when the left side is non-empty and doesn't end in one. An empty left side
// therefore leaves the right side relative.
TEST(PathStrings, JoinDoesNotDoubleTheSeparator) {
  EXPECT_EQ(paths::join("/a", "b/c"), "/a/b/c");
  EXPECT_EQ(paths::join("/a/", "b"), "/a/b");
  EXPECT_EQ(paths::join("/", "b"), "/b");
  EXPECT_EQ(paths::join("", "b"), "b");
}

// Both affixes must sit at the very ends, so "previous-Player-1.log" drops out. Nothing is
// required between them, so "Player-.log" stays. Matches keep their input order.
TEST(PathStrings, NameFilterIsCaseSensitiveOnBothEnds) {
  const std::vector<std::string> names = {
      "Player-1.log",          "player-1.log", "Player-1.txt",    "Player.log",
      "previous-Player-1.log", "Player-.log",  "Player-notes.log"};
  EXPECT_EQ(paths::namesMatching(names, "Player-", ".log"),
            (std::vector<std::string>{"Player-1.log", "Player-.log", "Player-notes.log"}));
}

// '1' sorts before '9', so Player-10 comes before Player-9, and capitals come before small
// letters. The byte 0xC3 lands after 'z' only when bytes compare as unsigned.
TEST(PathStrings, SortIsPlainByteOrder) {
  std::vector<std::string> names = {"b", "Player-9.log", "a", "Player-10.log",
                                    "B", "\xC3\xA9",     "z"};
  paths::sortByBytes(names);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "Player-10.log", "Player-9.log", "a", "b", "z",
                                             "\xC3\xA9"}));
}

class SymlinkResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself lie behind a symbolic link, so expected paths are built on
    // its real path.
    auto real = paths::realPath(dir.path());
    ASSERT_TRUE(real);
    root = *real;
  }
  // `at` is relative to the root, but `target` is stored as given, so a relative one is resolved
  // from the folder that holds the link.
  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), (root + "/" + at).c_str()), 0) << at;
  }
  void folder(const std::string& at) { ASSERT_EQ(::mkdir((root + "/" + at).c_str(), 0700), 0); }

  test::TempDir dir;
  std::string root;
};

TEST_F(SymlinkResolution, ResolvesLinksAndKeepsAMissingTail) {
  folder("real");
  folder("real/inner");
  link(root + "/real", "absolute");     // absolute target
  link("real/inner", "relative");       // relative to the link's folder
  link("../../real", "real/inner/up");  // climbs back out
  link("relative", "chain");            // a link to a link

  EXPECT_EQ(paths::resolvingSymlinks(root + "/absolute/inner"), root + "/real/inner");
  // chain leads to relative and on to real/inner; up then climbs two folders and enters real, and
  // the last component gives real/inner.
  EXPECT_EQ(paths::resolvingSymlinks(root + "/chain/up/inner"), root + "/real/inner");
  EXPECT_EQ(paths::resolvingSymlinks(root + "/absolute/not/yet/there"),
            root + "/real/not/yet/there");
  EXPECT_EQ(paths::resolvingSymlinks(root + "/./absolute/../relative//x/"), root + "/real/inner/x");
  // ".." cancels the missing name before it, so resolution carries on with a link that exists.
  EXPECT_EQ(paths::resolvingSymlinks(root + "/missing/../absolute"), root + "/real");
  // A relative path is not resolved.
  EXPECT_EQ(paths::resolvingSymlinks("relative/path"), "relative/path");
}

TEST_F(SymlinkResolution, LoopComesBackUnchanged) {
  link("b", "a");
  link("a", "b");
  // The links point at each other, so no target exists, and the whole path returns with its tail.
  EXPECT_EQ(paths::resolvingSymlinks(root + "/a/x"), root + "/a/x");
}

TEST_F(SymlinkResolution, RealPathNeedsAnExistingPathThatFits) {
  folder("real");
  link("real", "l");
  EXPECT_EQ(paths::realPath(root + "/l"), root + "/real");
  EXPECT_FALSE(paths::realPath(root + "/missing"));

  // A real path of 1024 bytes or more does not fit the 1024-byte buffer.
  std::string deep = root;
  // Each level adds 201 bytes and is created in turn, because mkdir makes just the last component
  // of a path.
  while (deep.size() < 1100) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  EXPECT_FALSE(paths::realPath(deep));
}

}  // namespace
