// The player's session from start to end, as the host sees it in the session
// directory: the stream file's header, the reports, and a clean end.
#include <gtest/gtest.h>

#include <cstring>

#include "player_fixture.h"
#include "player_process.h"
#include "support/temp_dir.h"

namespace test {
namespace {

TEST(PlayerSession, ConfiguresTheStreamAndEndsWithItsInput) {
  struct Case {
    std::vector<std::string> options;
    std::uint32_t width, height, stride, pixelOrder, flipY;
  };
  // The two widths cover both sides of the row alignment: 80 pixels of 4 bytes are 320 bytes and
  // take a stride of 512, while 64 pixels are exactly 256 bytes and need no padding.
  const Case cases[] = {
      {{"--width", "80", "--height", "60", "--pixel-format", "71", "--flip"}, 80, 60, 512, 2, 1},
      {{"--width", "64", "--height", "2"}, 64, 2, 256, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TempDir session;
    TempDir logs;
    PlayerProcess player(sessionArguments(session.path(), c.options), logs.file("out.txt"));
    std::optional<std::string> path;
    // The stream is announced some time after the process starts, so the path is polled for; the
    // lambda stores it in `path`, which is therefore set once the assertion holds.
    ASSERT_TRUE(eventually([&] { return (path = streamPath(session.path())).has_value(); }));
    const StreamView stream(*path);
    const kobal::stream::Header& header = stream.header();
    EXPECT_EQ(std::memcmp(header.magic, "NAVFRM01", 8), 0);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.stride, c.stride);
    EXPECT_EQ(header.pixelOrder, c.pixelOrder);
    EXPECT_EQ(header.flipY, c.flipY);
    EXPECT_EQ(header.producerPID, player.pid());
    EXPECT_EQ(header.slots, 3u);
    // The stride is widened before the multiplication, so the product is formed in 64 bits: 512 *
    // 60 = 30720 in the first case.
    EXPECT_EQ(header.frameBytes, std::uint64_t{c.stride} * c.height);
    EXPECT_EQ(readStatus(session.path())->state, "starting");
    // No presentation yet, so nothing is published.
    EXPECT_EQ(stream.sequence(), 0u);

    player.closeInput();
    EXPECT_EQ(player.wait(), 0) << readFile(logs.file("out.txt"));
    // The header is read through the view opened earlier, after the player has exited and its
    // stream file has left the directory.
    EXPECT_EQ(header.ended.load(), 1u);
    EXPECT_EQ(readStatus(session.path())->state, "stopping");
    EXPECT_EQ(session.names(), (std::vector<std::string>{"status.json", "stream.json"}))
        << "the stream file is removed";
  }
}

// A process to watch that is not the host ends the player at once with status 3,
// before a session is configured, and the log's last line says why.
TEST(PlayerSession, RefusesAProcessToWatchThatIsNotTheHost) {
  TempDir session;
  TempDir logs;
  // This test's own process is alive but is not the host application.
  const std::string pid = std::to_string(::getpid());
  PlayerProcess player(
      sessionArguments(session.path(), {"--host-pid", pid, "-logFile", logs.file("player.log")}),
      logs.file("out.txt"));
  EXPECT_EQ(player.wait(), 3);
  const std::string log = readFile(logs.file("player.log"));
  EXPECT_NE(log.find("UnityPlayer: process " + pid +
                     " is not the host application; refusing to render for it\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("UnityPlayer: ended with status 3: process " + pid +
                            " is not the host application\n"))
      << log;
  EXPECT_TRUE(session.names().empty());
}

}  // namespace
}  // namespace test
