// Any process that may write the session directory can cut the player's stream file
// beneath it: the player lives on, reports the session failed and still ends at
// "shutdown" as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include "player_fixture.h"
#include "player_process.h"
#include "support/temp_dir.h"

namespace test {
namespace {

TEST(PlayerCutStream, ThePlayerReportsTheLossAndEndsAtShutdown) {
  TempDir session;
  TempDir logs;
  PlayerProcess player(sessionArguments(session.path(), {"--width", "32", "--height", "32",
                                                         "-logFile", logs.file("player.log")}),
                       logs.file("out.txt"));
  const auto log = [&] { return readFile(logs.file("player.log")); };
  std::optional<std::string> path;
  ASSERT_TRUE(eventually([&] { return (path = streamPath(session.path())).has_value(); }));
  ASSERT_TRUE(player.send(Control{}.json()));
  ASSERT_TRUE(eventually([&] {
    const auto status = readStatus(session.path());
    return status && status->firstFrameSequenceForControl != 0;
  })) << log();

  ASSERT_EQ(::truncate(path->c_str(), 0), 0);
  EXPECT_TRUE(eventually([&] { return readStatus(session.path())->state == "failed"; })) << log();
  EXPECT_NE(readFile(session.file("status.json")).find(R"("errorCode":"stream-unavailable")"),
            std::string::npos);

  ASSERT_TRUE(player.send(shutdownCommand(2)));
  EXPECT_EQ(player.wait(), 0) << log();
  EXPECT_EQ(readStatus(session.path())->state, "stopping");
  EXPECT_EQ(session.names(), (std::vector<std::string>{"status.json", "stream.json"}))
      << "the stream file is removed";
}

}  // namespace
}  // namespace test
