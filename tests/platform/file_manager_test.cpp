// The file and folder operations the launcher relies on, and the staged file
// under every atomic write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_manager.h"
#include "platform/staged_file.h"
#include "support/temp_dir.h"

namespace files = platform::files;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// Uses lstat, so the mode is that of the item itself and not of a link's target. A missing path
// fails the expectation and gives 0.
mode_t modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Returns "" for anything that is not a readable link. The length comes from readlink, which does
// not terminate the text.
std::string linkText(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? "" : std::string(buffer, static_cast<std::size_t>(length));
}

// Restores the process's umask when the test ends.
class Umask {
 public:
  // umask() returns the mask it replaces, which is the value to put back. The mask belongs to the
  // whole process, so leaving it changed would affect later tests.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  // A copy would restore the mask a second time, possibly after other code had set a new one.
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(CreateFolders, EveryFolderMadeIs0700WhateverTheUmask) {
  // The mask 0277 is the hard case: a plain mkdir with 0700 would give 0500, a folder in which an
  // ordinary user cannot make the next one. Each level's mode has to be put right before going
  // deeper.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    // Declared before the mask changes, so the temporary folder is made under the usual mask.
    // Destruction runs in reverse, so the mask is back before the folder is removed.
    TempDir dir;
    Umask umask(mask);
    EXPECT_EQ(files::createFolders(dir.file("a/b/c")), std::nullopt);
    for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(dir.file(made)), 0700u) << made;
  }
}

TEST(CreateFolders, ExistingFoldersStayAsTheyAre) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  // mkdir's mode is cut by the umask; chmod sets exactly 0755, so the check below does not depend
  // on who runs the test.
  ASSERT_EQ(::chmod(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("a", dir.file("link").c_str()), 0);

  EXPECT_EQ(files::createFolders(dir.file("a")), std::nullopt);
  // Also covers a trailing slash. The new folder lands in "a", where its mode is checked.
  EXPECT_EQ(files::createFolders(dir.file("link/b/")), std::nullopt);  // through a link
  EXPECT_EQ(modeOf(dir.file("a")), 0755u);
  EXPECT_EQ(modeOf(dir.file("a/b")), 0700u);
}

TEST(CreateFolders, FileInTheWayIsDescribed) {
  TempDir dir;
  writeFile(dir.file("plain"), "x");
  const auto failure = files::createFolders(dir.file("plain/sub/folder"));
  ASSERT_TRUE(failure);
  // The message names the part that blocked the path, "plain", and not the whole path that was
  // asked for.
  EXPECT_EQ(*failure, dir.file("plain") + ": Not a directory");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

TEST(RemoveItem, RemovesAFolderWithItsContentsButNeverALinksTarget) {
  TempDir dir;
  ASSERT_EQ(files::createFolders(dir.file("outside")), std::nullopt);
  writeFile(dir.file("outside/kept"), "kept");
  ASSERT_EQ(files::createFolders(dir.file("tree/deep/deeper")), std::nullopt);
  writeFile(dir.file("tree/file"), "x");
  writeFile(dir.file("tree/deep/deeper/file"), "x");
  // A link inside the tree that points out of it. A removal that followed it would delete
  // "outside/kept".
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/deep/to-outside").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("link").c_str()), 0);

  EXPECT_TRUE(files::removeItem(dir.file("tree")));
  EXPECT_TRUE(files::removeItem(dir.file("link")));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"outside"});
  EXPECT_EQ(readFile(dir.file("outside/kept")), "kept");
  // Nothing to remove counts as a failure, so callers can tell it from a removal that took place.
  EXPECT_FALSE(files::removeItem(dir.file("nothing-here")));
}

TEST(Items, TypeLinkMoveAndListing) {
  TempDir dir;
  writeFile(dir.file("file"), "content");
  ASSERT_EQ(files::createFolders(dir.file("folder")), std::nullopt);

  // The second argument is stored as the link's text and need not name anything that exists.
  EXPECT_TRUE(files::createSymbolicLink(dir.file("link"), "no such file yet"));
  EXPECT_EQ(linkText(dir.file("link")), "no such file yet");
  EXPECT_FALSE(files::createSymbolicLink(dir.file("link"), "other"));  // the name is taken

  EXPECT_EQ(files::itemType(dir.file("file")), files::ItemType::regular);
  EXPECT_EQ(files::itemType(dir.file("folder")), files::ItemType::folder);
  // The type is that of the link itself. Its target does not exist, so a check that followed it
  // would report none.
  EXPECT_EQ(files::itemType(dir.file("link")), files::ItemType::symbolicLink);
  EXPECT_EQ(files::itemType(dir.file("missing")), files::ItemType::none);

  EXPECT_TRUE(files::moveItem(dir.file("file"), dir.file("moved")));
  EXPECT_EQ(readFile(dir.file("moved")), "content");
  EXPECT_FALSE(files::moveItem(dir.file("moved"), dir.file("folder")));  // never over an item

  auto names = files::folderNames(dir.path());
  ASSERT_TRUE(names);
  // A folder's entries come in no set order, so they are sorted before comparing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"folder", "link", "moved"}));
  // A folder that cannot be read gives no list at all, which differs from the empty list of an
  // empty folder.
  EXPECT_FALSE(files::folderNames(dir.file("missing")));
}

TEST(WriteAtomically, StoresExactlyTheBytesAndReplacesWhole) {
  TempDir dir;
  const std::string target = dir.file("doc");
  writeFile(target, "earlier text");
  // A reader that has the earlier file open keeps seeing it whole.
  FILE* reader = std::fopen(target.c_str(), "rb");
  ASSERT_NE(reader, nullptr);

  // Ends in two bytes above 0x7F, which must be stored as they are.
  const std::string text = "(version 1) \xC3\xA9";
  ASSERT_TRUE(files::writeAtomically(target, text));
  EXPECT_EQ(readFile(target), text);
  // The temporary file used for the write must be gone as well.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"doc"});

  char earlier[64] = {};
  // "earlier text" is 12 bytes. The open handle still reads the old file, because the new one took
  // over its name and did not overwrite its contents. The zeroed buffer ends the text for the
  // comparison that follows.
  EXPECT_EQ(std::fread(earlier, 1, sizeof earlier, reader), 12u);
  EXPECT_STREQ(earlier, "earlier text");
  std::fclose(reader);
}

TEST(WriteAtomically, FailureLeavesTheEarlierFileWhole) {
  TempDir dir;
  const std::string target = dir.file("doc");
  writeFile(target, "earlier text");
  // The folder is missing, so there is nowhere to put the temporary file and the write must fail
  // without creating the folder.
  EXPECT_FALSE(files::writeAtomically(dir.file("missing/doc"), "x"));

  // A full disk, as far as this process can tell: writes beyond 4 bytes fail.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Lowers the soft limit alone; an unprivileged process may raise that again up to the hard
  // limit, which makes the restore below possible. With SIGXFSZ ignored, a write past the limit
  // returns an error instead of ending the process.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The replacement is 20 bytes, so at most its first 4 can be stored. The result is kept and
  // judged after the limit is restored, since a failed check here could leave the limit in force
  // for later tests.
  const bool stored = files::writeAtomically(target, "a longer replacement");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_FALSE(stored);
  EXPECT_EQ(readFile(target), "earlier text");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"doc"});
}

TEST(StagedFile, NothingIsInPlaceUntilMovedAndAnUnplacedFileGoes) {
  TempDir dir;
  const std::string target = dir.file("doc");
  writeFile(target, "earlier text");
  {
    // Both are staged for the same target under separate temporary names. The inner block ends
    // their lifetime, so the checks after it see what the destructors did.
    files::StagedFile unplaced(AT_FDCWD, dir.file("doc.1.tmp"), target);
    files::StagedFile placed(AT_FDCWD, dir.file("doc.2.tmp"), target);
    ASSERT_EQ(unplaced.write("dropped"), 0);
    ASSERT_EQ(placed.write("new text"), 0);
    // Both written out, neither in place yet.
    EXPECT_EQ(readFile(target), "earlier text");
    EXPECT_EQ(modeOf(dir.file("doc.2.tmp")), 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"doc", "doc.1.tmp", "doc.2.tmp"}));
    ASSERT_EQ(placed.moveIntoPlace(), 0);
  }
  // The unplaced file's destructor removes its own temporary file and must leave the target alone.
  // The placed one no longer has a temporary file to remove.
  EXPECT_EQ(readFile(target), "new text");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"doc"});
}

TEST(StagedFile, ANameThatIsTakenIsRefusedAndLeftAlone) {
  TempDir dir;
  const std::string target = dir.file("doc");
  const std::string elsewhere = dir.file("elsewhere");
  writeFile(target, "earlier text");
  writeFile(elsewhere, "not ours");
  // A link planted where the temporary file goes, and a file standing there.
  ASSERT_TRUE(files::createSymbolicLink(dir.file("doc.link.tmp"), elsewhere));
  writeFile(dir.file("doc.file.tmp"), "someone else's");
  // Both names must be refused. Opening the link for writing would reach "elsewhere", and reusing
  // the file would overwrite its contents.
  for (const char* taken : {"doc.link.tmp", "doc.file.tmp"}) {
    {
      files::StagedFile staged(AT_FDCWD, dir.file(taken), target);
      // The error from creation sticks: write() and moveIntoPlace() return the same EEXIST, so a
      // caller that checks just the last step still learns of it.
      EXPECT_EQ(staged.error(), EEXIST) << taken;
      EXPECT_EQ(staged.write("new text"), EEXIST) << taken;
      EXPECT_EQ(staged.moveIntoPlace(), EEXIST) << taken;
    }
    // Checked after the block, once the destructor has run: it may not remove a file that this
    // object did not create.
    EXPECT_NE(files::itemType(dir.file(taken)), files::ItemType::none) << taken;
  }
  EXPECT_EQ(readFile(target), "earlier text");
  EXPECT_EQ(readFile(elsewhere), "not ours");
  EXPECT_EQ(readFile(dir.file("doc.file.tmp")), "someone else's");
}

}  // namespace
