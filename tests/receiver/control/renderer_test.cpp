// Starting and stopping the renderer as the host does, with stand-in launchers (shell
// scripts in a bundle of the test's own) that show what the kit gives them and end
// the ways a renderer can; each test in a private mount namespace whose password
// database gives this user a throwaway home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>

#include "kobal/renderer.h"
#include "receiver/control_error.h"
#include "receiver/renderer.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "support/throwaway_home.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RendererStart : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = scratch_.file("home");
    fs::create_directory(home_);
    writeFile(scratch_.file("passwd"), passwdWithHome(home_));
    const PrivateMounts mounts(scratch_.file("passwd"));
    if (const int step = mounts.enter(); step != PrivateMounts::kEntered) {
      if (PrivateMounts::unavailable(step)) {
        KOBAL_ENVIRONMENT_SKIP("cannot make a private mount namespace: " << std::strerror(errno));
      }
      FAIL() << "the private home failed at step " << step << ": " << std::strerror(errno);
    }
    fs::create_directories(scratch_.file("libexec/kobal"));
    writeFile(scratch_.file("libexec/kobal/sandbox-exec"), "#!/bin/sh\n");
    ::chmod(scratch_.file("libexec/kobal/sandbox-exec").c_str(), 0755);
  }

  std::string data() const { return home_ + "/Library/Application Support/Norvi/BrisaneAvatar"; }
  std::string logs() const { return data() + "/Renderer/Logs"; }

  // Options for a bundle whose launcher runs `script`, which finds its log folder in
  // LOGS and a file of the test's in RECORD.
  receiver::RendererOptions bundle(const std::string& script) const {
    const std::string folder = scratch_.file("Fake.app/Contents/MacOS");
    fs::create_directories(folder);
    writeFile(folder + "/renderer-launcher", "#!/bin/sh\nLOGS='" + logs() + "'\nRECORD='" +
                                                 scratch_.file("record") + "'\n" + script);
    ::chmod((folder + "/renderer-launcher").c_str(), 0755);
    receiver::RendererOptions options;
    options.bundle = scratch_.file("Fake.app");
    return options;
  }

  static bool groupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

  TempDir scratch_;
  std::string home_;
};

// The launcher is given the session, this process as the host, window hiding, the
// probe and the engine's own arguments; it receives the messages with their
// sequences and "shutdown", and once it has stopped the session directory is gone.
TEST_F(RendererStart, StartsWithTheSessionAndStopsOnShutdown) {
  receiver::RendererOptions options = bundle(
      "printf '%s\\n' \"$@\" > \"$RECORD.args\"\n"
      "while read -r line; do printf '%s\\n' \"$line\" >> \"$RECORD.lines\"; "
      "case \"$line\" in *shutdown*) exit 0;; esac; done\nexit 5\n");
  options.probe = receiver::IsolationProbe{"/etc/hostname", ""};
  options.arguments = {"--width", "64"};
  options.sessionID = "SESSION-1";
  receiver::Renderer renderer(options);
  const std::string session = renderer.sessionDirectory();
  EXPECT_EQ(session, data() + "/Renderer/Sessions/SESSION-1");
  EXPECT_EQ(fs::status(session).permissions(), fs::perms::owner_all);

  receiver::AvatarControl control;
  control.presentationActive = true;
  EXPECT_EQ(renderer.sendControl(control), 1u);
  EXPECT_EQ(renderer.sendPlayback(receiver::PlaybackState{}), 1u);
  EXPECT_EQ(renderer.sendControl(control), 2u);
  const receiver::RendererEnd end = renderer.stop(30s);
  EXPECT_EQ(end.reason, receiver::EndReason::shutdown);
  EXPECT_EQ(end.status.code, 0);
  EXPECT_FALSE(fs::exists(session));
  EXPECT_TRUE(groupGone(renderer.pid()));

  const std::string engine = scratch_.file("Fake.app/Contents/MacOS/UnityPlayer");
  EXPECT_EQ(readFile(scratch_.file("record.args")),
            "--session-dir\n" + session +
                "\n--session-id\nSESSION-1\n--build-id\nkobal-receiver\n"
                "--host-pid\n" +
                std::to_string(::getpid()) +
                "\n--hide-windows\n--probe\n"
                "/etc/hostname\n" +
                engine + "\n" + session + "/isolation-probe.json\n--width\n64\n");
  const std::string lines = readFile(scratch_.file("record.lines"));
  EXPECT_NE(lines.find("\"sequence\":1,\"headPose\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"sequence\":2,\"headPose\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"sequence\":3,\"command\":\"shutdown\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("norvi.avatar.playback-envelope.v1"), std::string::npos) << lines;
}

// A renderer that ignores the shutdown and SIGTERM, with a child of its own, is killed
// with its whole group at the deadline.
TEST_F(RendererStart, ARendererThatDoesNotStopIsKilledWithItsGroup) {
  receiver::Renderer renderer(bundle("trap '' TERM\nsleep 600 &\nwhile :; do sleep 1; done\n"));
  const auto before = std::chrono::steady_clock::now();
  const receiver::RendererEnd end = renderer.stop(300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
  EXPECT_EQ(end.reason, receiver::EndReason::killed);
  EXPECT_EQ(end.status.signal, SIGKILL);
  EXPECT_TRUE(groupGone(renderer.pid()));
  EXPECT_FALSE(fs::exists(renderer.sessionDirectory()));
}

// How a renderer that stopped by itself ended, from its exit and its log's last lines.
struct Ending {
  const char* name;
  const char* script;
  receiver::EndReason reason;
  int code;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"RefusedHost",
     "echo 'UnityPlayer: process 1 is not the host application; stopping at the first check' "
     "> \"$LOGS/Player-1-$$.log\"\necho 'UnityPlayer: the host application is gone; stopping' "
     ">> \"$LOGS/Player-1-$$.log\"\nexit 3\n",
     receiver::EndReason::refusedHost, 3},
    // The player's exit today: status 0 after the same line, before any shutdown.
    {"RefusedHostWithStatus0",
     "echo 'UnityPlayer: process 1 is not the host application; stopping' > "
     "\"$LOGS/Player-1-$$.log\"\nexit 0\n",
     receiver::EndReason::ended, 0},
    {"Failed", "echo 'UnityPlayer: gpu: lost' > \"$LOGS/Player-1-$$.log\"\nexit 4\n",
     receiver::EndReason::ended, 4},
};

class RendererEnding : public RendererStart, public ::testing::WithParamInterface<Ending> {};

TEST_P(RendererEnding, IsToldFromItsExitAndItsLog) {
  receiver::Renderer renderer(bundle(GetParam().script));
  ASSERT_TRUE(renderer.wait(30s));
  const receiver::RendererEnd end = renderer.end();
  EXPECT_EQ(end.reason, GetParam().reason);
  EXPECT_EQ(end.status.code, GetParam().code);
  ASSERT_FALSE(end.logTail.empty());
  EXPECT_EQ(renderer.playerLog(), logs() + "/Player-1-" + std::to_string(renderer.pid()) + ".log");
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& test) { return std::string(test.param.name); });

// What the kit checks before anything starts names what is missing; nothing is made.
TEST_F(RendererStart, AMissingLauncherOrRunnerIsNamed) {
  receiver::RendererOptions options;
  options.bundle = scratch_.file("Missing.app");
  try {
    receiver::Renderer renderer(options);
    ADD_FAILURE() << "started";
  } catch (const receiver::ControlError& error) {
    EXPECT_EQ(error.kind(), receiver::ControlErrorKind::noLauncher);
    EXPECT_NE(std::string(error.what()).find("Missing.app/Contents/MacOS/renderer-launcher"),
              std::string::npos);
  }
  options = bundle("exit 0\n");
  fs::remove(scratch_.file("libexec/kobal/sandbox-exec"));
  try {
    receiver::Renderer renderer(options);
    ADD_FAILURE() << "started";
  } catch (const receiver::ControlError& error) {
    EXPECT_EQ(error.kind(), receiver::ControlErrorKind::noRunner);
    EXPECT_NE(std::string(error.what()).find(scratch_.file("libexec/kobal/sandbox-exec")),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(fs::exists(data() + "/Renderer/Sessions") &&
               !fs::is_empty(data() + "/Renderer/Sessions"));
}

// The C interface says what failed and where, and sweeps the stale sessions of this
// user's data folder.
TEST_F(RendererStart, TheCInterfaceNamesFailuresAndSweeps) {
  KobalRendererOptions options;
  KobalRendererDefaultOptions(&options);
  const std::string missing = scratch_.file("Missing.app");
  options.bundle = missing.c_str();
  KobalRenderer* renderer = nullptr;
  EXPECT_EQ(KobalRendererStart(&options, &renderer), KOBAL_RENDERER_NO_LAUNCHER);
  EXPECT_EQ(renderer, nullptr);
  EXPECT_NE(std::string(KobalRendererLastError()).find(missing), std::string::npos);

  const std::string gone = data() + "/Renderer/Sessions/gone";
  fs::create_directories(gone);
  writeFile(gone + "/stream.json", "{\"producerPID\":" + std::to_string(INT32_MAX) + "}");
  std::size_t removed = 0;
  EXPECT_EQ(KobalRendererRemoveStaleSessions(&removed), KOBAL_RENDERER_OK);
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_STREQ(KobalRendererLastError(), "");
}

}  // namespace
}  // namespace test
