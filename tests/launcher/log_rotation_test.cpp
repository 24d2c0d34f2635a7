// The player log rotation in a Logs folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log_rotation.h"
#include "support/temp_dir.h"

using test::readFile;
using test::TempDir;
using test::writeFile;
using Names = std::vector<std::string>;

namespace {

// In seconds, as rotatePlayerLog takes it; times 1000 it gives the 1767225600000 in kNewLog.
constexpr double kStart = 1767225600.0;  // 2026-01-01T00:00:00Z
constexpr int kPid = 4242;
const std::string kNewLog = "Player-1767225600000-4242.log";

std::string linkText(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? "" : std::string(buffer, static_cast<std::size_t>(length));
}

// Opens the folder anew for each rotation. If create() reports a failure instead of a folder,
// std::get throws and the test fails there.
platform::files::OpenFolder opened(const TempDir& folder) {
  return std::get<platform::files::OpenFolder>(platform::files::OpenFolder::create(folder.path()));
}

// `n` in decimal, with leading zeros to `width` digits.
std::string padded(int n, std::size_t width) {
  std::string digits = std::to_string(n);
  // The sizes are unsigned, so the comparison keeps the subtraction from wrapping. padded(7, 5) is
  // "00007", and padded(123, 2) stays "123".
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

TEST(PlayerLogRotation, FirstStartInAnEmptyFolder) {
  TempDir logs;
  // The result is the log's full path, while the link holds the bare name.
  EXPECT_EQ(launcher::rotatePlayerLog(opened(logs), kStart, kPid), logs.file(kNewLog));
  EXPECT_EQ(linkText(logs.file("Player.log")), kNewLog);
  EXPECT_EQ(logs.names(), Names{"Player.log"});  // the engine creates the log itself
}

TEST(PlayerLogRotation, MillisecondsAreTruncated) {
  TempDir logs;
  // The time is 1767225600999.9 ms. Rounding would give 1767225601000, a moment that has not come
  // yet.
  EXPECT_EQ(launcher::rotatePlayerLog(opened(logs), 1767225600.9999, 7),
            logs.file("Player-1767225600999-7.log"));
}

TEST(PlayerLogRotation, LinkFromThePreviousStartIsReplaced) {
  TempDir logs;
  writeFile(logs.file("Player-1-1.log"), "earlier log");
  // The old link points at a real log, so following it instead of replacing it would damage that
  // log.
  ASSERT_EQ(::symlink("Player-1-1.log", logs.file("Player.log").c_str()), 0);

  launcher::rotatePlayerLog(opened(logs), kStart, kPid);
  EXPECT_EQ(linkText(logs.file("Player.log")), kNewLog);
  EXPECT_EQ(readFile(logs.file("Player-1-1.log")), "earlier log");
}

TEST(PlayerLogRotation, RegularPlayerLogIsSetAside) {
  TempDir logs;
  writeFile(logs.file("Player.log"), "a log the engine wrote in place");
  writeFile(logs.file("previous-Player-1-1.log"), "older");

  launcher::rotatePlayerLog(opened(logs), kStart, kPid);
  // The file that was set aside takes the new log's name behind "previous-", which keeps it apart
  // from those of earlier starts.
  EXPECT_EQ(readFile(logs.file("previous-" + kNewLog)), "a log the engine wrote in place");
  EXPECT_EQ(linkText(logs.file("Player.log")), kNewLog);
  EXPECT_EQ(logs.names(), (Names{"Player.log", "previous-Player-1-1.log", "previous-" + kNewLog}));
}

TEST(PlayerLogRotation, FolderAtPlayerLogIsRemovedWithItsContents) {
  TempDir logs;
  // Unlike a regular file, a folder here is not set aside. It has contents, so a plain rmdir would
  // not be enough to free the name for the link.
  ASSERT_EQ(::mkdir(logs.file("Player.log").c_str(), 0700), 0);
  writeFile(logs.file("Player.log/inside"), "x");

  launcher::rotatePlayerLog(opened(logs), kStart, kPid);
  EXPECT_EQ(linkText(logs.file("Player.log")), kNewLog);
  EXPECT_EQ(logs.names(), Names{"Player.log"});
}

TEST(PlayerLogRotation, KeepsTheLast19InNameOrder) {
  struct Case {
    int existing;
    int removed;
  };
  // The number removed is existing minus 19: 25 loses 6, 20 loses 1, and 19 loses none. The new
  // log does not count, since the engine has yet to create it.
  for (const Case c : {Case{25, 6}, Case{20, 1}, Case{19, 0}}) {
    SCOPED_TRACE(c.existing);
    TempDir logs;
    for (int i = 0; i < c.existing; ++i) {
      // Equal width makes name order the same as number order; without the zeros "10" would sort
      // before "9".
      writeFile(logs.file("Player-17672256" + padded(i, 5) + "-1.log"), "");
    }
    launcher::rotatePlayerLog(opened(logs), kStart, kPid);

    Names expected{"Player.log"};
    for (int i = c.removed; i < c.existing; ++i) {
      expected.push_back("Player-17672256" + padded(i, 5) + "-1.log");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logs.names(), expected);
  }
}

TEST(PlayerLogRotation, OnlyNamesOfThePatternArePruned) {
  TempDir logs;
  // These two match and sort first, so they go; a matching folder goes whole.
  writeFile(logs.file("Player-notes.log"), "");
  ASSERT_EQ(::mkdir(logs.file("Player-x.log").c_str(), 0700), 0);
  writeFile(logs.file("Player-x.log/inside"), "");
  // These 19 and the two above make 21 matching names, so exactly two must go. "n" and "x" sort
  // before "z".
  for (int i = 0; i < 19; ++i) writeFile(logs.file("Player-z" + padded(i, 2) + ".log"), "");
  // These never match, however many logs there are.
  for (const char* name :
       {"player-1.log", "Player-1.txt", "previous-Player-1.log", "Player-1.LOG"}) {
    writeFile(logs.file(name), "");
  }

  launcher::rotatePlayerLog(opened(logs), kStart, kPid);
  // The survivors each miss the pattern in one way: a small "p", another extension, text in front,
  // or capitals in the extension.
  Names expected{"Player-1.LOG", "Player-1.txt", "Player.log", "player-1.log",
                 "previous-Player-1.log"};
  for (int i = 0; i < 19; ++i) expected.push_back("Player-z" + padded(i, 2) + ".log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logs.names(), expected);
}

TEST(PlayerLogRotation, NamesCompareCharacterByCharacter) {
  TempDir logs;
  // Same millisecond, process ids 100 and 99: "1" sorts before "9", so 100 goes first.
  writeFile(logs.file("Player-1767225600000-100.log"), "");
  writeFile(logs.file("Player-1767225600000-99.log"), "");
  // With these 18 there are 20 logs, one too many, so a single name decides the test. Compared as
  // numbers, 99 would go instead of 100.
  for (int i = 0; i < 18; ++i) {
    writeFile(logs.file("Player-1767225600001-" + std::to_string(i) + ".log"), "");
  }

  launcher::rotatePlayerLog(opened(logs), kStart + 5, kPid);
  const Names names = logs.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Player-1767225600000-100.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Player-1767225600000-99.log"), 1);
  EXPECT_EQ(names.size(), 20u);  // 19 logs and the link
}

}  // namespace
