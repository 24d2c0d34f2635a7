// How the player ends when it is not asked to by a "shutdown" command: a signal, an
// output that has gone, an input it never had, a kill; and what it logs of a flood.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <sstream>

#include "player_fixture.h"
#include "player_process.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// What the session directory must hold after a clean exit: both documents stay and the frame
// stream file is gone.
const std::vector<std::string> kIdle = {"status.json", "stream.json"};

// Session and logs have separate directories, so the listing of the session directory can be
// compared with kIdle exactly, with no log file in it.
class PlayerEnds : public ::testing::Test {
 protected:
  std::vector<std::string> arguments() const {
    return sessionArguments(
        session_.path(), {"--width", "32", "--height", "32", "-logFile", logs_.file("player.log")});
  }
  // Waits for the stream file, shows a presentation and waits for its first frame.
  void showFrames(PlayerProcess& player) {
    // Declared outside the lambda so that the value of the successful poll outlives it. The ASSERT
    // lines here return from this helper only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    std::optional<std::string> path;
    ASSERT_TRUE(eventually([&] { return (path = streamPath(session_.path())).has_value(); }));
    // Mapped while the file still has its name. A mapping outlives the removal of its file, so
    // expectEndedCleanly can still read the header after the player has removed it.
    stream_.emplace(*path);
    ASSERT_TRUE(player.send(Control{}.json()));
    ASSERT_TRUE(eventually([&] {
      const auto status = readStatus(session_.path());
      // Zero stands for "no frame yet"; readStatus also gives zero when the field is missing, so
      // an early document just means another poll.
      return status && status->firstFrameSequenceForControl != 0;
    })) << log();
  }
  // The session ended as a "shutdown" command ends it.
  void expectEndedCleanly(PlayerProcess& player) {
    // The wait comes first: the header, the status and the listing have their final values only
    // once the process has exited. Needs showFrames to have filled `stream_`.
    EXPECT_EQ(player.wait(), 0) << log();
    EXPECT_EQ(stream_->header().ended.load(), 1u);
    EXPECT_EQ(readStatus(session_.path())->state, "stopping");
    EXPECT_EQ(session_.names(), kIdle) << "the stream file is removed";
  }
  std::string log() const { return readFile(logs_.file("player.log")); }

  TempDir session_;
  TempDir logs_;
  std::optional<StreamView> stream_;
};

// The parameter pairs the signal's number with the name that the player must write in its log.
class PlayerSignals : public PlayerEnds,
                      public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(PlayerSignals, StopTheSessionFirst) {
  const auto [signal, name] = GetParam();
  PlayerProcess player(arguments(), logs_.file("out.txt"));
  // The signal is sent only after a frame has been published, so it meets a session in full run
  // and not one that is still starting.
  ASSERT_NO_FATAL_FAILURE(showFrames(player));
  ASSERT_EQ(::kill(player.pid(), signal), 0);
  expectEndedCleanly(player);
  EXPECT_NE(log().find(std::string("UnityPlayer: ") + name + " received; stopping"),
            std::string::npos)
      << log();
}

// The signal's name becomes the end of the test's name, as in
// Shutdown/PlayerSignals.StopTheSessionFirst/SIGTERM.
INSTANTIATE_TEST_SUITE_P(Shutdown, PlayerSignals,
                         ::testing::Values(std::pair{SIGTERM, "SIGTERM"},
                                           std::pair{SIGINT, "SIGINT"},
                                           std::pair{SIGHUP, "SIGHUP"}),
                         [](const auto& param) { return std::string(param.param.second); });

TEST_F(PlayerEnds, AnOutputThatHasGoneStopsTheSessionFirst) {
  int output[2];
  // Close-on-exec keeps the test's own two descriptors out of the player. If the player inherited
  // the read end, the pipe would still have a reader after the test closes its own, and no write
  // would raise SIGPIPE.
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  // Its log on standard error, which is the pipe.
  PlayerProcess player(sessionArguments(session_.path()),
                       PlayerIO{.outputPath = {}, .outputDescriptor = output[1]});
  ::close(output[1]);
  // The read end stays open until the first frame, so that what the player logs while starting
  // does not end it early.
  ASSERT_NO_FATAL_FAILURE(showFrames(player));
  ::close(output[0]);
  // A line it logs: the write to the closed pipe raises SIGPIPE.
  ASSERT_TRUE(player.send("not a message"));
  expectEndedCleanly(player);
}

TEST_F(PlayerEnds, StandardInputClosedIsTheEndOfTheInput) {
  PlayerProcess player(arguments(),
                       PlayerIO{.outputPath = logs_.file("out.txt"), .inputClosed = true});
  // No presentation is shown here, so `stream_` is empty and the checks are spelled out instead of
  // calling expectEndedCleanly, which reads it.
  EXPECT_EQ(player.wait(), 0) << log();
  EXPECT_EQ(readStatus(session_.path())->state, "stopping");
  EXPECT_EQ(session_.names(), kIdle);
  EXPECT_NE(log().find("end of standard input; stopping"), std::string::npos) << log();
}

TEST_F(PlayerEnds, AKilledPlayersStreamFileGoesWithTheNextSessionInTheFolder) {
  PlayerProcess killed(arguments(), logs_.file("out.txt"));
  std::optional<std::string> killedFile;
  ASSERT_TRUE(eventually([&] { return (killedFile = streamPath(session_.path())).has_value(); }));
  // Starts a player in the same folder and waits for its own stream file.
  auto nextSession = [&](std::optional<PlayerProcess>& player) {
    player.emplace(arguments(), logs_.file("out.txt"));
    // The old "stream.json" may still name the former player's file, so having a path is not
    // enough: the process id in the name tells whose it is. For process 4321 the path must contain
    // "/frames-4321-".
    const std::string own = "/frames-" + std::to_string(player->pid()) + "-";
    std::optional<std::string> file;
    EXPECT_TRUE(eventually([&] {
      file = streamPath(session_.path());
      return file && file->find(own) != std::string::npos;
    })) << log();
    return file.value_or("");
  };
  std::optional<PlayerProcess> running;
  const std::string runningFile = nextSession(running);
  EXPECT_EQ(::access(killedFile->c_str(), F_OK), 0) << "its producer still runs";

  // SIGKILL cannot be caught, so the player has no chance to mark the stream as ended or to remove
  // its file.
  ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
  // Death by a signal is reported the way a shell does it: 128 + 9 = 137 for SIGKILL.
  EXPECT_EQ(killed.wait(), 128 + SIGKILL);
  EXPECT_EQ(::access(killedFile->c_str(), F_OK), 0) << "a kill leaves the file";
  std::optional<PlayerProcess> next;
  const std::string nextFile = nextSession(next);
  // Now two older files were in the folder, and only the one whose producer is dead has gone. The
  // file of `running` shows that being older is not what gets a file removed.
  EXPECT_NE(::access(killedFile->c_str(), F_OK), 0) << "removed by the next configuration";
  EXPECT_EQ(::access(runningFile.c_str(), F_OK), 0) << "its producer still runs";
  EXPECT_EQ(::access(nextFile.c_str(), F_OK), 0);
}

TEST_F(PlayerEnds, AFloodOfBadLinesIsLoggedAsAFewLinesAndACount) {
  constexpr std::size_t kFlood = 3000;
  PlayerProcess player(arguments(), logs_.file("out.txt"));
  for (std::size_t i = 0; i < kFlood; ++i) ASSERT_TRUE(player.send("not a message"));
  // Sent behind the flood on the same input, so the player comes to it only after the 3000 bad
  // lines; the log read after its exit then covers them all.
  ASSERT_TRUE(player.send(shutdownCommand(1)));
  ASSERT_EQ(player.wait(), 0) << log();

  const std::string ignored =
      "ignored a line that is neither a valid control message nor a valid playback envelope";
  const std::string heldBack = "UnityPlayer: held back ";
  std::size_t logged = 0;
  std::size_t counted = 0;
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    if (line == "UnityPlayer: " + ignored) ++logged;
    if (line.starts_with(heldBack) && line.ends_with(ignored)) {
      // std::stoul stops at the first character that is not a digit, so a line that goes on with
      // "2950 " after the prefix adds 2950.
      counted += std::stoul(line.substr(heldBack.size()));
    }
  }
  // Each bad line must show up once, either as a line of its own or within a held-back count: 50
  // logged and 2950 counted would make 3000.
  EXPECT_EQ(logged + counted, kFlood) << "every line accounted for";
  // 3000 / 100 is 30, so at most 29 lines may be written out singly.
  EXPECT_LT(logged, kFlood / 100) << log();
}

}  // namespace
}  // namespace test
