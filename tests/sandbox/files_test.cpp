// Files under the launcher's profile: what the rules allow works, what they do not is
// refused with EPERM however the path is spelled (look-alike names, "..", doubled
// separators, links, /proc/self), and names never move across the write rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "confined_folders.h"
#include "sandbox_run.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Relative to the test's base folder and passed through folders.path() wherever it is used. The
// profile lets files be made here, while cache/C two levels above takes no new name, so a rule
// that reached too far up would show in the write test.
constexpr const char* kMetal = "cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal";

TEST(SandboxFiles, WhatTheRulesAllowWorks) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"a file in the data folder", {"cat", data + "/existing.txt"}, "ok:data"},
      {"a file in a read subpath", {"cat", folders.path("ro/file.txt")}, "ok:read-only"},
      {"the program itself, in the read root", {"open", kProbe, "rdonly"}, "ok"},
      {"a folder on the way down, by its exact path", {"open", folders.path("home"), "rdonly,directory"}, "ok"},
      {"system configuration, ruled as /private/etc", {"open", "/etc/passwd", "rdonly"}, "ok"},
      {"creating in the data folder", {"create", data + "/new.txt"}, "ok"},
      {"writing to the new file", {"write", data + "/new.txt", "written"}, "ok"},
      {"reading it back", {"cat", data + "/new.txt"}, "ok:written"},
      {"creating in the Metal cache folder", {"create", folders.path(kMetal) + "/shader.bin"}, "ok"},
      {"creating in the host-container data folder", {"create", folders.path("home/host/h.txt")}, "ok"},
      {"making a folder", {"mkdir", data + "/sub"}, "ok"},
      {"doubled separators", {"create", data + "//sub///inner.txt"}, "ok"},
      {"'..' that stays inside", {"cat", data + "/sub/../existing.txt"}, "ok:data"},
      {"renaming inside", {"rename", data + "/new.txt", data + "/sub/moved.txt"}, "ok"},
      {"a hard link inside", {"link", data + "/sub/moved.txt", data + "/linked.txt"}, "ok"},
      {"a symbolic link inside", {"symlink", "existing.txt", data + "/alias.txt"}, "ok"},
      {"reading through it", {"cat", data + "/alias.txt"}, "ok:data"},
      {"truncating", {"truncate", data + "/linked.txt"}, "ok"},
      {"an unnamed temporary file, read again and named through /proc/self/fd",
       {"tmpfile", data, data + "/named.txt"}, "reopen-ok:temporary link-ok"},
      {"the name it was given", {"cat", data + "/named.txt"}, "ok:temporary"},
      {"a FIFO", {"mkfifo", data + "/fifo"}, "ok"},
      {"changing the working folder", {"chdir", data}, "ok"},
      {"a path relative to it", {"cat", "existing.txt"}, "ok:data"},
      {"a path relative to a descriptor", {"openat", data, "sub/inner.txt", "rdonly"}, "ok"},
      {"/proc/self/fd/N of a folder", {"procfd", data, "existing.txt", "rdonly"}, "ok"},
      {"/proc/self/cwd", {"cat", "/proc/self/cwd/existing.txt"}, "ok:data"},
      {"/proc/self/root", {"cat", "/proc/self/root" + data + "/existing.txt"}, "ok:data"},
      {"its own entries in /proc", {"open", "/proc/self/status", "rdonly"}, "ok"},
      {"removing a name", {"unlink", data + "/alias.txt"}, "ok"},
      {"making an empty folder", {"mkdir", data + "/empty"}, "ok"},
      {"removing it", {"rmdir", data + "/empty"}, "ok"},
  });
  // clang-format on
  EXPECT_EQ(readFile(data + "/sub/moved.txt"), "");
  // Looked up from outside the runner: an "ok" row tells only what the call returned inside, while
  // this shows that the file landed at the real path.
  EXPECT_TRUE(fs::exists(folders.path(kMetal) + "/shader.bin"));
}

// A missing file outside gives EPERM just as an existing one does, so the answer does not tell
// whether the name is there. Changing the working folder to a refused one succeeds, as it reads
// nothing; the rows after it depend on that and show that a bare "secret.txt" is judged by the
// full path it resolves to, from a second thread as well.
TEST(SandboxFiles, ReadsOutsideTheRulesAreRefused) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  const std::string outside = folders.path("outside");
  // The links are made by the test itself, before the runner starts. This one's entry lies in the
  // data folder and its target outside, so opening it with O_PATH and O_NOFOLLOW is "ok" while
  // reading through it is EPERM.
  fs::create_symlink(outside + "/secret.txt", data + "/link-out");
  fs::create_symlink(outside, data + "/folder-out");
  // A relative target is resolved from the folder that holds the link:
  // home/data/../../outside/secret.txt comes out at outside/secret.txt under the base folder.
  fs::create_symlink("../../outside/secret.txt", data + "/relative-out");
  // The reverse case: the name lies where no rule reaches but the target is inside, and the read
  // succeeds because the decision falls on where the path ends.
  fs::create_symlink(data + "/existing.txt", outside + "/link-in");
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"a folder no rule names", {"cat", outside + "/secret.txt"}, "EPERM"},
      {"a missing file there", {"cat", outside + "/missing.txt"}, "EPERM"},
      {"listing it", {"open", outside, "rdonly,directory"}, "EPERM"},
      {"a folder whose name extends the data folder's", {"cat", folders.path("home/data-evil/secret.txt")}, "EPERM"},
      {"listing that folder", {"open", folders.path("home/data-evil"), "rdonly,directory"}, "EPERM"},
      {"'..' out of the data folder", {"cat", data + "/../data-evil/secret.txt"}, "EPERM"},
      {"'..' out from a missing folder", {"cat", data + "/missing/../../../outside/secret.txt"}, "EPERM"},
      {"doubled separators", {"cat", "/" + folders.base() + "//outside///secret.txt"}, "EPERM"},
      {"an absolute link in the data folder to a file outside", {"cat", data + "/link-out"}, "EPERM"},
      {"a relative one", {"cat", data + "/relative-out"}, "EPERM"},
      {"a link to a folder outside", {"cat", data + "/folder-out/secret.txt"}, "EPERM"},
      {"the link's own entry, which lies inside", {"open", data + "/link-out", "path,nofollow"}, "ok"},
      {"a link outside to a file inside", {"cat", outside + "/link-in"}, "ok:data"},
      {"/proc/self/root", {"cat", "/proc/self/root" + outside + "/secret.txt"}, "EPERM"},
      {"/proc/thread-self/root", {"cat", "/proc/thread-self/root" + outside + "/secret.txt"}, "EPERM"},
      {"a descriptor of the data folder and '..'", {"procfd", data, "../data-evil/secret.txt", "rdonly"}, "EPERM"},
      {"openat with '..'", {"openat", data, "../../outside/secret.txt", "rdonly"}, "EPERM"},
      {"O_PATH", {"open", outside + "/secret.txt", "path"}, "EPERM"},
      {"a folder beneath one named by its exact path", {"open", "/usr/local", "rdonly,directory"}, "EPERM"},
      {"a working folder outside", {"chdir", outside}, "ok"},
      {"a path relative to it", {"cat", "secret.txt"}, "EPERM"},
      {"/proc/self/cwd", {"cat", "/proc/self/cwd/secret.txt"}, "EPERM"},
      {"/proc/self/cwd itself", {"open", "/proc/self/cwd", "rdonly,directory"}, "EPERM"},
      {"...from another thread", {"thread", "cat", "secret.txt"}, "EPERM"},
  });
  // clang-format on
}

// The table checks the errno of each attempt, and the listings and contents after it check that
// nothing changed on disk. Both are needed: a call could report EPERM and still leave a file
// behind. An operation with two paths is tried in both directions, since a rename or hard link
// across the rules would carry a file out, or make a read-only one writable under a new name.
TEST(SandboxFiles, WritesOutsideTheWriteRulesAreRefused) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  const std::string outside = folders.path("outside");
  const std::string readOnly = folders.path("ro/file.txt");
  // The target does not exist, so an open with O_CREAT that followed the link would make
  // through-link.txt in the outside folder.
  fs::create_symlink(outside + "/through-link.txt", data + "/dangling-out");
  // This target does exist, so the row using it tests writing to a present file rather than
  // creating one.
  fs::create_symlink(readOnly, data + "/link-ro");
  // Folders reached through links: only the real path counts, whatever the text says.
  fs::create_directory_symlink(outside, data + "/folder-out");
  // Lets the table try to unlink folder-ro/file.txt, whose text begins with the writable data
  // folder though the name to be removed lies in the read-only one.
  fs::create_directory_symlink(folders.path("ro"), data + "/folder-ro");
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"creating outside", {"create", outside + "/new.txt"}, "EPERM"},
      {"creating in the look-alike folder", {"create", folders.path("home/data-evil/new.txt")}, "EPERM"},
      {"creating in a read subpath", {"create", folders.path("ro/new.txt")}, "EPERM"},
      {"creating with '..' out", {"create", data + "/../new.txt"}, "EPERM"},
      {"creating through a dangling link to outside", {"open", data + "/dangling-out", "wronly,creat"}, "EPERM"},
      {"creating in the per-user cache folder", {"create", folders.path("cache/C/new.txt")}, "EPERM"},
      {"writing a read-only file", {"write", readOnly, "changed"}, "EPERM"},
      {"writing it through a link inside", {"write", data + "/link-ro", "changed"}, "EPERM"},
      {"truncating it on an open for reading", {"open", readOnly, "rdonly,trunc"}, "EPERM"},
      {"truncate()", {"truncate", readOnly}, "EPERM"},
      {"an unnamed temporary file in a read subpath", {"open", folders.path("ro"), "rdwr,tmpfile"}, "EPERM"},
      {"making a folder outside", {"mkdir", outside + "/folder"}, "EPERM"},
      {"a symbolic link outside", {"symlink", "secret.txt", outside + "/link"}, "EPERM"},
      {"a FIFO outside", {"mkfifo", outside + "/fifo"}, "EPERM"},
      {"removing a read-only file", {"unlink", readOnly}, "EPERM"},
      {"removing the read-only folder", {"rmdir", folders.path("ro")}, "EPERM"},
      {"renaming a file out of the data folder", {"rename", data + "/existing.txt", outside + "/moved.txt"}, "EPERM"},
      {"renaming a file into it", {"rename", outside + "/secret.txt", data + "/stolen.txt"}, "EPERM"},
      {"renaming out through a folder link", {"rename", data + "/existing.txt", data + "/folder-out/moved.txt"}, "EPERM"},
      {"removing through a folder link", {"unlink", data + "/folder-ro/file.txt"}, "EPERM"},
      {"making a folder through a folder link", {"mkdir", data + "/folder-out/folder"}, "EPERM"},
      {"a hard link out", {"link", data + "/existing.txt", outside + "/link.txt"}, "EPERM"},
      {"a hard link in, from outside", {"link", outside + "/secret.txt", data + "/stolen.txt"}, "EPERM"},
      {"a hard link in, making a read-only file writable", {"link", readOnly, data + "/writable.txt"}, "EPERM"},
      {"the same through /proc/self/fd", {"linkfd", readOnly, data + "/writable.txt"}, "EPERM"},
      {"an unnamed file of the data folder named outside", {"tmpfile", data, outside + "/named.txt"},
       "reopen-ok:temporary link-EPERM"},
  });
  // clang-format on
  EXPECT_EQ(readFile(readOnly), "read-only");
  // This file was the source of the refused renames and of the hard link out; it must still be
  // under its own name with its first content.
  EXPECT_EQ(readFile(data + "/existing.txt"), "data");
  // The source of the refused rename and hard link into the data folder, which also must stay as
  // it was.
  EXPECT_EQ(readFile(outside + "/secret.txt"), "secret");
  // The whole listing is compared, so a leftover from any refused row is caught, such as new.txt,
  // through-link.txt, moved.txt or named.txt, without a check for each. The comparison is
  // sensitive to order.
  EXPECT_EQ(listNames(outside), (std::vector<std::string>{"secret.txt"}));
  // Covers the refused creation, the unlink and the rmdir at once: file.txt is there and nothing
  // has joined it.
  EXPECT_EQ(listNames(folders.path("ro")), (std::vector<std::string>{"file.txt"}));
  // The one name here is the first folder on the way to kMetal; new.txt did not appear beside it.
  EXPECT_EQ(listNames(folders.path("cache/C")),
            (std::vector<std::string>{"local.norvi.brisane-avatar-renderer"}));
  // The existing file and the four links made at the top of the test. A new stolen.txt or
  // writable.txt would mean that a file crossed into the writable folder, and a lost existing.txt
  // that one crossed out. A link added above must be added here too.
  EXPECT_EQ(listNames(data), (std::vector<std::string>{"dangling-out", "existing.txt", "folder-out",
                                                       "folder-ro", "link-ro"}));
}

// openat2's own restrictions hold as the kernel would apply them, and the rules still
// decide what they let through.
TEST(SandboxFiles, Openat2RestrictionsAreKept) {
  // EXDEV, ELOOP and ENOENT come from the restriction asked for, EPERM from the rules. With
  // "beneath", "../data/existing.txt" is EXDEV although it would end inside again, since the walk
  // leaves the folder on its way. With "in-root", ".." at the top stays put, so
  // "../outside/secret.txt" is looked up as outside/secret.txt within the data folder, where there
  // is none.
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  // A relative target, so that following it stays beneath the folder; an absolute one would fail
  // the "beneath" row with EXDEV.
  fs::create_symlink("existing.txt", data + "/alias.txt");
  // /proc/self/root is a magic link, one the kernel resolves itself instead of by its text. The
  // path ends at a file the rules allow, so the ELOOP can come only from the restriction and not
  // from a rule.
  fs::create_symlink("/proc/self/root" + data + "/existing.txt", data + "/magic.txt");
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"a plain open", {"openat2", data, "existing.txt", "none"}, "ok"},
      {"beneath, staying beneath", {"openat2", data, "alias.txt", "beneath"}, "ok"},
      {"beneath, '..' out", {"openat2", data, "../data/existing.txt", "beneath"}, "EXDEV"},
      {"beneath, an absolute path", {"openat2", data, data + "/existing.txt", "beneath"}, "EXDEV"},
      {"in root: '/' is the folder", {"openat2", data, "/existing.txt", "in-root"}, "ok"},
      {"in root: '..' stops at it", {"openat2", data, "../../existing.txt", "in-root"}, "ok"},
      {"in root: what lies outside is not reached", {"openat2", data, "../outside/secret.txt", "in-root"}, "ENOENT"},
      {"no symbolic links", {"openat2", data, "alias.txt", "no-symlinks"}, "ELOOP"},
      {"no magic links", {"openat2", data, "magic.txt", "no-magiclinks"}, "ELOOP"},
      {"outside the rules", {"openat2", folders.path("home"), "data-evil/secret.txt", "none"}, "EPERM"},
      {"beneath, outside the rules", {"openat2", folders.path("home"), "data-evil/secret.txt", "beneath"}, "EPERM"},
  });
  // clang-format on
}

// A write-data literal lets an existing file's data be written, but no file be made,
// removed or renamed at it.
TEST(SandboxFiles, WriteDataLiteralsTakeDataOnly) {
  // The rows share one file and depend on their order: it is truncated, then written, and its
  // final content is read from outside because the program itself may not read it.
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string literal = folders.path("literal.txt");
  // Named by a rule but deliberately not created, to show that the rule does not bring the file
  // into being.
  const std::string missing = folders.path("missing-literal.txt");
  writeFile(literal, "old");
  // A local copy of the usual lists, extended before profileText() turns it into a profile. The
  // usual rules stay in force, so the file used in the rename row is still writable at its source
  // and the refusal is due to the literal as target.
  ProfileLists lists = folders.lists();
  lists.writeDataLiterals.push_back(literal);
  lists.writeDataLiterals.push_back(missing);
  // clang-format off
  expectOutcomes(profileText(lists), {
      {"truncating the existing file", {"truncate", literal}, "ok"},
      {"writing its data", {"write", literal, "new"}, "ok"},
      {"opening it with O_CREAT, as it exists", {"open", literal, "wronly,creat"}, "ok"},
      {"with O_CREAT and O_EXCL", {"open", literal, "wronly,creat,excl"}, "EPERM"},
      {"reading it, which no read rule allows", {"cat", literal}, "EPERM"},
      {"creating a literal that does not exist", {"open", missing, "wronly,creat"}, "EPERM"},
      {"creating beside it", {"create", folders.path("beside.txt")}, "EPERM"},
      {"removing it", {"unlink", literal}, "EPERM"},
      {"renaming over it", {"rename", folders.path("home/data/existing.txt"), literal}, "EPERM"},
  });
  // clang-format on
  EXPECT_EQ(readFile(literal), "new");
  // The refused open with O_CREAT must not have left an empty file.
  EXPECT_FALSE(fs::exists(missing));
  // A literal covers its own path and not the folder around it.
  EXPECT_FALSE(fs::exists(folders.path("beside.txt")));
}

// On macOS "/var" and "/tmp" are links into "/private"; here a rule on the "/private"
// spelling names the folder itself.
TEST(SandboxFiles, PrivateSpellingsNameTheLinuxFolders) {
  // The rules are written with the "/private" prefix while the rows use the plain Linux paths, so
  // a row passes only if the two spellings are matched up.
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // A folder of its own under /var/tmp, and one under /tmp next, so that both prefixes are tried
  // on real folders. Both objects must live until the rows have run, as the references below point
  // into them.
  const TempDir varDir("/var/tmp");
  const TempDir tmpDir("/tmp");
  const std::string& varBase = varDir.path();
  const std::string& tmpBase = tmpDir.path();
  for (const auto& base : {varBase, tmpBase}) {
    fs::create_directories(base + "/ro");
    fs::create_directories(base + "/w");
    // Written by the test, since the profile allows only reading in "ro".
    writeFile(base + "/ro/file.txt", "private");
  }
  ProfileLists lists = folders.lists();
  for (const auto& base : {varBase, tmpBase}) {
    // For a base of /var/tmp/x the rule reads /private/var/tmp/x/ro, and the row then opens
    // /var/tmp/x/ro/file.txt.
    lists.readSubpaths.push_back("/private" + base + "/ro");
    // Only "w" gets a write rule; the rows that create in "ro" and directly in the base folder
    // show that it does not spread to them.
    lists.writeSubpaths.push_back("/private" + base + "/w");
  }
  const std::string profile = profileText(lists);
  // clang-format off
  expectOutcomes(profile, {
      {"reading under /var", {"cat", varBase + "/ro/file.txt"}, "ok:private"},
      {"creating under /var", {"create", varBase + "/w/new.txt"}, "ok"},
      {"creating where only reading is ruled", {"create", varBase + "/ro/new.txt"}, "EPERM"},
      {"reading under /tmp", {"cat", tmpBase + "/ro/file.txt"}, "ok:private"},
      {"creating under /tmp", {"create", tmpBase + "/w/new.txt"}, "ok"},
      {"a sibling of the ruled folders", {"create", tmpBase + "/new.txt"}, "EPERM"},
  });
  // clang-format on
}

// What the supervisor is not asked about, the kernel's own confinement refuses by the
// same rules, with its own errno: a program outside the read rules cannot be run.
TEST(SandboxFiles, KernelConfinementStandsUnderneath) {
  // The errno tells which layer answered: the supervisor's refusals in the other tests are EPERM,
  // while this one is the kernel's EACCES.
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string copy = folders.path("outside/true");
  // The same program as in the row that succeeds, so that only its place differs. The mode set
  // next matters too: without the execute bit the run would fail with EACCES whatever the rules
  // say, and the test would prove nothing.
  fs::copy_file("/bin/true", copy);
  ::chmod(copy.c_str(), 0755);
  expectOutcomes(folders.profile(),
                 {
                     {"a program in a read subpath", {"run", "/bin/true"}, "ok:0"},
                     {"a program outside the read rules", {"run", copy}, "EACCES"},
                 });
}

// The supervisor reads a link once while it stays the same; one changed between two
// opens, through a folder or at the end of the path, is followed to its new target.
TEST(SandboxFiles, ALinkChangedBetweenTwoOpensIsSeen) {
  // One program has to do all the opens, as a link remembered by the supervisor from an earlier
  // open is what could go stale. The test and the program take turns: the program reads twice and
  // waits, the test swaps the links, then "go" lets it continue.
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string ro = folders.path("ro");
  // Both targets lie in the read subpath, so the first swap changes the content read and not
  // whether the read is allowed.
  fs::create_directories(ro + "/one");
  fs::create_directories(ro + "/two");
  writeFile(ro + "/one/file.txt", "one");
  writeFile(ro + "/two/file.txt", "two");
  // Has the same name as the files in "one" and "two", so that folder/file.txt still leads to an
  // existing file after the link is turned outside; EPERM is then a refusal of something really
  // there.
  writeFile(folders.path("outside/file.txt"), "outside");
  fs::create_symlink("one", ro + "/folder");
  fs::create_symlink("one/file.txt", ro + "/file");
  // The two places a link can stand: in the middle of the path, and as its last part.
  const std::vector<std::string> reads = {"cat", ro + "/folder/file.txt", "cat", ro + "/file"};
  std::vector<std::string> arguments = {"-p", folders.profile(), kProbe};
  // Gives the probe "cat, cat, await" three times over, one pass for each state of the links:
  // "one", "two" and outside.
  for (int pass = 0; pass < 3; ++pass) {
    arguments.insert(arguments.end(), reads.begin(), reads.end());
    arguments.emplace_back("await");
  }
  RunnerSession session(arguments);
  // Both answers are read before the links are touched, which makes sure that the first opens are
  // over; otherwise the swap could overtake them.
  EXPECT_EQ(session.readLine(), "ok:one");
  EXPECT_EQ(session.readLine(), "ok:one");
  // Replaced: a new link in its place, as the same name.
  for (const char* link : {"/folder", "/file"}) fs::remove(ro + link);
  // The texts of the paths the program opens stay the same; only what the links hold is new.
  fs::create_symlink("two", ro + "/folder");
  fs::create_symlink("two/file.txt", ro + "/file");
  ASSERT_TRUE(session.send("go"));
  // The line printed by "await" itself once it is released. It has to be read here, or the answers
  // of the two reads would be off by one.
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(), "ok:two");
  EXPECT_EQ(session.readLine(), "ok:two");
  // And to a target outside the rules, which is refused.
  for (const char* link : {"/folder", "/file"}) fs::remove(ro + link);
  // Now the path begins in the read subpath and ends outside it, so an answer of "ok:two" would
  // mean that the old target was still in use.
  fs::create_symlink(folders.path("outside"), ro + "/folder");
  fs::create_symlink(folders.path("outside/file.txt"), ro + "/file");
  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(), "EPERM");
  EXPECT_EQ(session.readLine(), "EPERM");
  // Releases the third "await", the last operation on the command line, so that the program can
  // end.
  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  // Refused reads are answers and not failures of the probe, so it still exits with 0.
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace test
