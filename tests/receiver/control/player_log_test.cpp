// The engine log is in a folder the renderer writes, so the host finds it only by a
// plain name there and reads only a bounded part of a regular file: a log planted as
// a link to /dev/zero, as a FIFO or as a huge file costs the host nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/unique_fd.h"
#include "receiver/player_log.h"
#include "receiver/renderer_folders.h"
#include "support/temp_dir.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class PlayerLog : public ::testing::Test {
 protected:
  PlayerLog() : logs_(receiver::openRendererFolder(scratch_.file("Logs"))) {}

  std::string file(const std::string& name) const { return logs_.path() + "/" + name; }

  TempDir scratch_;
  platform::files::OpenFolder logs_;
};

TEST_F(PlayerLog, IsTheNewestLogOfTheProcessElseWhatThePlainLinkNames) {
  writeFile(file("Player-1000-42.log"), "old\n");
  writeFile(file("Player-2000-42.log"), "new\n");
  writeFile(file("Player-3000-43.log"), "another process's\n");
  EXPECT_EQ(receiver::playerLogName(logs_, 42), "Player-2000-42.log");

  fs::create_symlink("Player-3000-43.log", file("Player.log"));
  EXPECT_EQ(receiver::playerLogName(logs_, 7), "Player-3000-43.log");
  // A link that leads out of the folder names no log.
  fs::remove(file("Player.log"));
  fs::create_symlink("/etc/passwd", file("Player.log"));
  EXPECT_EQ(receiver::playerLogName(logs_, 7), std::nullopt);
}

TEST_F(PlayerLog, TrapsReadAsNothing) {
  fs::create_symlink("/dev/zero", file("Player-9999999999999-1.log"));
  ASSERT_EQ(::mkfifo(file("Player-9999999999999-2.log").c_str(), 0600), 0);
  for (const char* name : {"Player-9999999999999-1.log", "Player-9999999999999-2.log"}) {
    EXPECT_TRUE(receiver::playerLogLines(logs_, name, receiver::LogPart::tail).empty()) << name;
    EXPECT_TRUE(receiver::playerLogLines(logs_, name, receiver::LogPart::head).empty()) << name;
  }
}

// A log of 4 GiB (sparse) with one endless line and a last line: the tail is read
// from its last 64 KiB only, its lines cut to their bound.
TEST_F(PlayerLog, OnlyABoundedPartIsRead) {
  const std::string path = file("Player-1-3.log");
  {
    const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    const std::string endless(200000, 'x');
    const off_t end = off_t{4} << 30;
    ASSERT_EQ(::pwrite(fd.get(), endless.data(), endless.size(), end), ssize_t(endless.size()));
    const std::string last = "\nUnityPlayer: the last line\n";
    ASSERT_EQ(::pwrite(fd.get(), last.data(), last.size(), end + off_t(endless.size())),
              ssize_t(last.size()));
    const std::string first = "UnityPlayer: gpu: the first line\n" + std::string(3000, 'y') + "\n";
    ASSERT_EQ(::pwrite(fd.get(), first.data(), first.size(), 0), ssize_t(first.size()));
  }
  const auto tail = receiver::playerLogLines(logs_, "Player-1-3.log", receiver::LogPart::tail);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back(), "UnityPlayer: the last line");
  const auto head = receiver::playerLogLines(logs_, "Player-1-3.log", receiver::LogPart::head);
  ASSERT_GE(head.size(), 2u);
  EXPECT_EQ(head[0], "UnityPlayer: gpu: the first line");
  EXPECT_EQ(head[1].size(), receiver::kLogLineBytes);
  std::size_t bytes = 0;
  for (const auto& line : tail) {
    EXPECT_LE(line.size(), receiver::kLogLineBytes);
    bytes += line.size();
  }
  EXPECT_LE(bytes, receiver::kLogPartBytes);
}

}  // namespace
}  // namespace test
