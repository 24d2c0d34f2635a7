// How the player takes its command line, finds its plug-in and writes its log, and
// how it refuses what it cannot run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/options.h"
#include "player_fixture.h"
#include "player_process.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// Checks that a full command line is accepted as a whole, including -disableaudio, and that values
// land in the right fields. A frame rate of 0 is valid here, while RefusesWhatItCannotRun expects
// -1 to be refused.
TEST(PlayerOptions, ParsesTheLaunchersCommandLine) {
  // clang-format off
  const engine::ParsedOptions parsed = engine::parseOptions(
      {"--session-dir", "/s", "--session-id", "id", "--build-id", "b", "--width", "1024",
       "--height", "768", "--pixel-format", "71", "--flip", "--fps", "0", "--probe", "/d", "/a",
       "/r", "--host-pid", "42", "--hide-windows", "--gpu", "standin", "--vulkan-validation",
       "-logFile", "/own.log", "-disableaudio",
       "-logFile", "/launcher.log"});
  // clang-format on
  ASSERT_EQ(parsed.error, "");
  const engine::Options& o = parsed.options;
  EXPECT_EQ(o.sessionDirectory, "/s");
  EXPECT_EQ(o.width, 1024u);
  EXPECT_EQ(o.height, 768u);
  EXPECT_EQ(o.pixelFormat, 71u);
  EXPECT_TRUE(o.flipY);
  EXPECT_EQ(o.fps, 0u);
  // An assertion that stops the test, because the next line dereferences the probe.
  ASSERT_TRUE(o.probe);
  // --probe takes three values, and the report is the last of them.
  EXPECT_EQ(o.probe->report, "/r");
  EXPECT_EQ(o.hostPID, 42);
  EXPECT_TRUE(o.hideWindows);
  EXPECT_EQ(o.gpu, engine::GpuChoice::standin);
  EXPECT_TRUE(o.vulkanValidation);
  EXPECT_EQ(engine::parseOptions({"--gpu", "vulkan"}).options.gpu, engine::GpuChoice::vulkan);
  EXPECT_EQ(engine::parseOptions({}).options.gpu, engine::GpuChoice::automatic);
  // The launcher's own pair comes last and wins.
  EXPECT_EQ(o.logFile, "/launcher.log");
  // findLogFile has to agree with parseOptions, here also with a stray argument between the two
  // pairs.
  EXPECT_EQ(engine::findLogFile({"-logFile", "/own.log", "x", "-logFile", "/launcher.log"}),
            "/launcher.log");
}

// Adds one bad group at a time to the session options. Those three options alone are enough to run
// a player in LoadsThePluginFromItsBundle, so a refusal comes from the added group: a number out
// of range, trailing text as in 12x, a missing value or an unknown name.
TEST(PlayerOptions, RefusesWhatItCannotRun) {
  const std::vector<std::string> session = {"--session-dir", "/s", "--session-id", "id",
                                            "--build-id",    "b"};
  // clang-format off
  const std::vector<std::vector<std::string>> extras = {
      {"--width", "0"},         {"--height", "16385"},  {"--width", "12x"},
      {"--pixel-format", "80"}, {"--fps", "-1"},        {"--host-pid", "0"},
      {"--probe", "/d", "/a"},  {"--session-id", ""},   {"--bogus"},
      {"--fps"},                {"--gpu", "metal"},     {"--gpu"},
  };
  // clang-format on
  for (const auto& extra : extras) {
    // A fresh copy for each round, so that an earlier bad group cannot cause a later refusal.
    std::vector<std::string> arguments = session;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    EXPECT_NE(engine::parseOptions(arguments).error, "") << extra.front();
  }
  // The session options are required too: first the directory is left out, then the id.
  EXPECT_NE(engine::parseOptions({"--session-id", "id", "--build-id", "b"}).error, "");
  EXPECT_NE(engine::parseOptions({"--session-dir", "/s", "--build-id", "b"}).error, "");
}

// The log gets the reason, and so does the person who started the player, in one
// line that names the log, since the log has taken standard error's place by then.
TEST(PlayerCommandLine, ABadCommandLineIsReportedInTheLogAndToTheCaller) {
  TempDir logs;
  PlayerProcess player({"--session-dir", "/nowhere", "--bogus", "-disableaudio", "-logFile",
                        logs.file("first.log"), "-logFile", logs.file("player.log")},
                       logs.file("out.txt"));
  // A bad command line ends with 2; a refused session directory or a plug-in that does not load
  // ends with 1.
  EXPECT_EQ(player.wait(), 2);
  const std::string log = readFile(logs.file("player.log"));
  EXPECT_NE(log.find("UnityPlayer: unknown argument: --bogus; run UnityPlayer --help"),
            std::string::npos)
      << log;
  // The whole text is compared, so any further output to the caller fails the test.
  EXPECT_EQ(readFile(logs.file("out.txt")),
            "UnityPlayer: unknown argument: --bogus; run UnityPlayer --help for the options "
            "(log: " +
                logs.file("player.log") + ")\n");
  // first.log must not appear: the earlier -logFile is overridden before any file is created for
  // it.
  EXPECT_EQ(logs.names(), (std::vector<std::string>{"out.txt", "player.log"}));
}

// Tries four directories that must be refused: one open to other users, a link, a plain file and a
// path where nothing exists.
TEST(PlayerCommandLine, RefusesAnUnusableSessionDirectory) {
  TempDir base;
  // The umask cuts the mode given to mkdir: with 077, 0755 would become 0700 and the folder would
  // be private after all. The chmod sets the mode whatever the umask is.
  const std::string loose = base.file("loose");
  ::mkdir(loose.c_str(), 0755);
  ::chmod(loose.c_str(), 0755);
  const std::string real = base.file("real");
  ::mkdir(real.c_str(), 0700);
  // The link's target is a private folder, so the link itself has to be the reason for the
  // refusal.
  const std::string link = base.file("link");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  const std::string file = base.file("file");
  writeFile(file, "x");
  for (const std::string& directory : {loose, link, file, base.file("missing")}) {
    SCOPED_TRACE(directory);
    PlayerProcess player(sessionArguments(directory, {"-logFile", base.file("player.log")}),
                         base.file("out.txt"));
    EXPECT_EQ(player.wait(), 1);
    EXPECT_NE(readFile(base.file("player.log")).find("KobalFramesConfigure refused"),
              std::string::npos);
  }
  // A refusal must leave nothing behind, neither in the open folder nor, through the link, in its
  // target.
  EXPECT_TRUE(listNames(loose).empty());
  EXPECT_TRUE(listNames(real).empty());
}

TEST(PlayerCommandLine, FailsWithoutItsPlugin) {
  TempDir session;
  std::vector<std::string> arguments = sessionArguments(session.path());
  // The index depends on the order in which sessionArguments builds its list; if that order
  // changes, this line must follow, or it overwrites another option.
  arguments[7] = session.file("KobalFrames.so");  // the value of --plugin: nothing there
  PlayerProcess player(arguments, session.file("out.txt"));
  EXPECT_EQ(player.wait(), 1);
  EXPECT_NE(readFile(session.file("out.txt")).find("cannot load the plug-in"), std::string::npos);
}

TEST(PlayerCommandLine, RunsTheIsolationProbeBeforeConfiguring) {
  TempDir session;
  // The probe's files and the log are kept out of the session directory.
  TempDir files;
  writeFile(files.file("allowed"), "a");
  writeFile(files.file("denied"), "d");
  PlayerProcess player(
      sessionArguments(session.path(),
                       {"--probe", files.file("denied"), files.file("allowed"),
                        files.file("report.json"), "-logFile", files.file("player.log")}),
      files.file("out.txt"));
  player.closeInput();
  // The exit code is 0 although the probe reports a failure: a failed probe does not stop the
  // player from running or ending normally.
  EXPECT_EQ(player.wait(), 0);
  const std::string log = readFile(files.file("player.log"));
  // Outside a sandbox the denied file opens, so the isolation does not hold.
  const auto probeLine = log.find("UnityPlayer: isolation probe: FAILED");
  EXPECT_NE(probeLine, std::string::npos) << log;
  // Offsets in the log stand for order in time, so the probe's line has to come before the
  // configuration's.
  EXPECT_LT(probeLine, log.find("configured")) << log;
  EXPECT_FALSE(readFile(files.file("report.json")).empty());
}

TEST(PlayerCommandLine, LoadsThePluginFromItsBundle) {
  // Renderer.app/Contents/MacOS/UnityPlayer with the plug-in in Contents/PlugIns.
  TempDir root;
  const std::filesystem::path contents =
      std::filesystem::path(root.path()) / "Renderer.app" / "Contents";
  for (const char* folder : {"MacOS", "PlugIns"}) {
    std::filesystem::create_directories(contents / folder);
  }
  // The executable is copied because a link would resolve to the build folder, outside the bundle.
  // The plug-in can be a link, since it is looked up by its place in the bundle.
  std::filesystem::copy_file(KOBAL_PLAYER_PATH, contents / "MacOS" / "UnityPlayer");
  std::filesystem::create_symlink(KOBAL_PLUGIN_PATH, contents / "PlugIns" / "KobalFrames.so");
  // Started through a link: the plug-in is found beside the executable's real path.
  const std::string started = root.file("player-link");
  std::filesystem::create_symlink(contents / "MacOS" / "UnityPlayer", started);
  const std::string session = root.file("session");
  ::mkdir(session.c_str(), 0700);

  // No --plugin is passed, so the player has to find the plug-in by itself.
  PlayerProcess player({"--session-dir", session, "--session-id", "s", "--build-id", "b"},
                       root.file("out.txt"), started);
  // Waits for the session's stream before the input is closed, so that the player is not told to
  // end before the plug-in has done its work.
  EXPECT_TRUE(eventually([&] { return streamPath(session).has_value(); }));
  player.closeInput();
  EXPECT_EQ(player.wait(), 0) << readFile(root.file("out.txt"));
}

}  // namespace
}  // namespace test
