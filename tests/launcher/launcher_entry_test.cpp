// renderer-launcher as the host starts it: the real binary, copied into a bundle
// layout, run in a private mount namespace with a throwaway home folder and a
// recording program in the sandbox runner's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "isolation_profile.h"
#include "launch_namespace.h"
#include "platform/paths.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"

using test::installLauncher;
using test::LaunchNamespace;
using test::LaunchResult;
using test::readFile;
using test::Runner;
using test::writeFile;

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace because it
// must name the C library's variable; inside, it would be a separate one with internal linkage.
extern char** environ;

namespace {

// The launcher must hand this path on as the first argument, and in the private namespace it holds
// the recording program.
const std::string kRunner = KOBAL_SANDBOX_RUNNER_PATH;

// lstat() looks at the name itself, so a link counts as existing even when its target does not. A
// check that nothing was made therefore rules out dangling links too. Every error reads as absent.
bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The mask keeps the setuid, setgid and sticky bits along with the permissions, so a comparison
// with 0700 also requires those to be clear. stat() follows links and reports the folder behind
// one.
mode_t modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Gives the link's text as stored, without resolving it, and an empty string when the path is no
// link. readlink() adds no terminating NUL, hence the explicit length.
std::string linkText(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? "" : std::string(buffer, static_cast<std::size_t>(length));
}

// Wall-clock time, since it is compared with the number in a log's name. Fractions of a
// millisecond are cut off: 1 s and 2,500,000 ns give 1002.
long long nowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct LogName {
  long long milliseconds;
  long long pid;
};

// The two numbers of a "Player-<ms>-<pid>.log" name, or absent for another name.
std::optional<LogName> parseLogName(const std::string& name) {
  const std::string prefix = "Player-", suffix = ".log";
  // "Player.log" is turned away here, as it has a dot where the prefix needs a dash. The prefix
  // and suffix cannot overlap, so a name that passes both tests has at least 11 characters and the
  // length below cannot go under zero.
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  // "Player-1000000000016-1.log" leaves "1000000000016-1", with the dash at 13.
  const std::string middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  // std::stoll would also take a sign, leading blanks or trailing text, so both parts must be
  // plain digits first. This also refuses a name with a second dash, which would land in the
  // second part.
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  // The missing dash has to be tested first, because dash + 1 would then wrap round to 0 and take
  // the whole text as the second number.
  if (dash == std::string::npos || !digits(middle.substr(0, dash)) ||
      !digits(middle.substr(dash + 1))) {
    return std::nullopt;
  }
  return LogName{std::stoll(middle.substr(0, dash)), std::stoll(middle.substr(dash + 1))};
}

// This is a macro so that the skip expands in the test's own body. It has to come before any other
// field of the result is judged, since without a namespace the launcher's exit status and record
// say nothing.
#define SKIP_WITHOUT_NAMESPACE(result) \
  if (!(result).unavailable.empty()) KOBAL_ENVIRONMENT_SKIP((result).unavailable)

class LauncherEntry : public ::testing::Test {
 protected:
  // The root is resolved first because the launcher reports real paths, which would not match if
  // the temporary folder lay behind a link. Members are initialised in the order of their
  // declaration, and the later paths are built from the earlier ones, so that order must be kept.
  LauncherEntry()
      : root(*platform::paths::realPath(dir.path())),
        home(root + "/home"),
        userCache(root + "/cache"),
        data(home + "/Library/Application Support/Norvi/BrisaneAvatar"),
        logs(data + "/Renderer/Logs"),
        cacheFolder(data + "/Renderer/Cache"),
        metal(userCache + "/local.norvi.brisane-avatar-renderer/com.apple.metal"),
        launch(root, home) {
    // Only the home folder itself is made. Whatever a test finds below it, or in the user cache
    // folder, was made by the launcher or by that test.
    std::filesystem::create_directories(home);
  }

  // TMPDIR and MESA_SHADER_CACHE_DIR get values that the launcher must replace. HOME is
  // deliberately wrong: the launcher has to take the home folder from the password database, or
  // the data folder would not be where the tests look. The last variable holds an equals sign and
  // quotes to show that values pass unchanged.
  LaunchResult run(const std::string& launcher, const std::vector<std::string>& arguments = {},
                   Runner runner = Runner::recording) {
    return launch.run(launcher, arguments,
                      {{"XDG_CACHE_HOME", userCache},
                       {"TMPDIR", "/inherited/tmp"},
                       {"MESA_SHADER_CACHE_DIR", "/inherited/shaders"},
                       {"HOME", "/not/the/home/folder"},
                       {"KOBAL_PASSED_THROUGH", "a value = with \"odd\" characters"}},
                      runner);
  }

  // Declared first, so that the folder exists before the paths and the namespace that use it and
  // is removed after them.
  test::TempDir dir;
  std::string root, home, userCache, data, logs, cacheFolder, metal;
  LaunchNamespace launch;
};

// Covers the same layouts as the launcher's folder tests, but with the real binary, reading the
// result from the engine path and the profile it hands over.
TEST_F(LauncherEntry, ReadRootFollowsTheBundleLayout) {
  struct Case {
    const char* bundleParent;
    const char* readRoot;  // relative to the test's folder; null: the renderer bundle
  };
  const Case cases[] = {
      {"X/Host.app/Contents/Helpers", "X/Host.app"},
      {"alone", nullptr},
      {"Y/Host.app/Contents/helpers", nullptr},
      {"Z/Host.APP/Contents/Helpers", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundleParent);
    const std::string bundle = root + "/" + c.bundleParent + "/Renderer.app";
    // A null entry means that no host bundle was recognised, so the launcher falls back to its own
    // bundle.
    const std::string readRoot = c.readRoot ? root + "/" + c.readRoot : bundle;
    const auto result = run(installLauncher(root + "/" + c.bundleParent));
    SKIP_WITHOUT_NAMESPACE(result);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    ASSERT_TRUE(result.recorded);
    const auto& argv = result.recorded->argv;
    // The entries at 2 and 3 are read below, so a shorter vector has to end the test here.
    ASSERT_GE(argv.size(), 4u);
    EXPECT_EQ(argv[3], bundle + "/Contents/MacOS/UnityPlayer");
    // The read root comes right after the last fixed system folder. Searching for both together
    // ties the match to that place, so the same path elsewhere in the profile does not count.
    EXPECT_NE(argv[2].find("(subpath \"/Library/ColorSync\") (subpath \"" + readRoot + "\")"),
              std::string::npos);
  }
}

// The link lies in a plain folder. If the launcher judged the link's own path, it would find no
// bundle around it and refuse to start, so success shows that the target was used.
TEST_F(LauncherEntry, StartedThroughASymbolicLinkUsesTheLinksTarget) {
  const std::string installed = installLauncher(root + "/X/Host.app/Contents/Helpers");
  std::filesystem::create_directories(root + "/elsewhere");
  ASSERT_EQ(::symlink(installed.c_str(), (root + "/elsewhere/launcher").c_str()), 0);

  const auto result = run(root + "/elsewhere/launcher");
  SKIP_WITHOUT_NAMESPACE(result);
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  ASSERT_TRUE(result.recorded);
  const auto& argv = result.recorded->argv;
  ASSERT_GE(argv.size(), 4u);
  EXPECT_EQ(argv[3], root + "/X/Host.app/Contents/Helpers/Renderer.app/Contents/MacOS/UnityPlayer");
  EXPECT_NE(argv[2].find("(subpath \"" + root + "/X/Host.app\")"), std::string::npos);
}

// Both starts share one home folder, so the second finds the folders, the stored profile and the
// "Player.log" link of the first and has to replace the last two.
TEST_F(LauncherEntry, HandsOffToTheRunnerWithTheProfileEngineAndLog) {
  const std::string launcher = installLauncher(root + "/X/Host.app/Contents/Helpers");
  const std::string engine =
      root + "/X/Host.app/Contents/Helpers/Renderer.app/Contents/MacOS/UnityPlayer";
  const std::vector<std::vector<std::string>> ownArguments = {{}, {"-a", "b"}};
  for (const auto& own : ownArguments) {
    SCOPED_TRACE(own.size());
    // The times around the run bound the moment in the log's name, which must lie between them,
    // both ends included.
    const long long before = nowMs();
    const auto result = run(launcher, own);
    const long long after = nowMs();
    SKIP_WITHOUT_NAMESPACE(result);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    ASSERT_TRUE(result.recorded);
    // The runner goes on in the launcher's process.
    EXPECT_EQ(result.recorded->pid, result.pid);

    const auto& argv = result.recorded->argv;
    // The seven fixed entries are the runner, "-p", the profile, the engine, "-disableaudio",
    // "-logFile" and the log's path; the second row adds two, which makes nine.
    ASSERT_EQ(argv.size(), 7 + own.size());
    // The profile and the log path are copied from the result itself, so this comparison checks
    // only order and the other entries; the two are checked on their own below.
    std::vector<std::string> expected = {kRunner, "-p", argv[2], engine};
    expected.insert(expected.end(), own.begin(), own.end());
    expected.insert(expected.end(), {"-disableaudio", "-logFile", argv.back()});
    EXPECT_EQ(argv, expected);

    // The profile is the one for these folders, and "isolation.sb" holds it too.
    const auto profile = launcher::isolationProfile(
        root + "/X/Host.app", data,
        home +
            "/Library/Containers/palvenworks.palvendeck/Data/Library/Application "
            "Support/Norvi/BrisaneAvatar",
        metal);
    ASSERT_TRUE(profile);
    EXPECT_EQ(argv[2], *profile);
    EXPECT_EQ(readFile(logs + "/isolation.sb"), *profile);

    // The log is named after this start and this process; "Player.log" points at it.
    const std::string logPath = argv.back();
    // The log's path must lie directly in the Logs folder, because the checks after it look at the
    // last component only.
    ASSERT_EQ(platform::paths::deletingLastComponent(logPath), logs);
    const std::string logName = platform::paths::lastComponent(logPath);
    const auto name = parseLogName(logName);
    ASSERT_TRUE(name) << logName;
    EXPECT_GE(name->milliseconds, before);
    EXPECT_LE(name->milliseconds, after);
    EXPECT_EQ(name->pid, result.pid);
    // The link holds the bare file name and so resolves within the Logs folder.
    EXPECT_EQ(linkText(logs + "/Player.log"), logName);
  }

  // Every folder the launcher made is private to the user.
  for (const std::string& made :
       {home + "/Library", data, data + "/Renderer", cacheFolder, logs, userCache,
        userCache + "/local.norvi.brisane-avatar-renderer", metal}) {
    // The first path is the outermost folder the launcher had to make, so the folders it adds on
    // the way are held to the same mode as the innermost ones.
    EXPECT_EQ(modeOf(made), 0700u) << made;
  }
  EXPECT_FALSE(exists(home + "/Library/Containers"));  // named, never made
}

// TMPDIR names the Cache folder, and the GPU driver keeps its shaders in the Metal
// cache folder, the cache folder that the profile lets the engine write.
TEST_F(LauncherEntry, TmpdirAndShaderCacheAreReplacedAndEverythingElsePassesThrough) {
  const auto result = run(installLauncher(root + "/X"));
  SKIP_WITHOUT_NAMESPACE(result);
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  ASSERT_TRUE(result.recorded);

  // The expected environment is this process's own without the names that are changed, followed by
  // those names with the values they must have.
  std::vector<std::string> given;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // The name ends at the first equals sign, so a value may contain others.
    const std::string name = text.substr(0, text.find('='));
    if (name != "TMPDIR" && name != "MESA_SHADER_CACHE_DIR" && name != "XDG_CACHE_HOME" &&
        name != "HOME" && name != "KOBAL_PASSED_THROUGH" && name != "KOBAL_RECORD_FILE") {
      given.push_back(text);
    }
  }
  given.insert(given.end(), {"TMPDIR=" + cacheFolder + "/", "MESA_SHADER_CACHE_DIR=" + metal,
                             "XDG_CACHE_HOME=" + userCache, "HOME=/not/the/home/folder",
                             "KOBAL_PASSED_THROUGH=a value = with \"odd\" characters",
                             "KOBAL_RECORD_FILE=" + root + "/record-1"});
  // The order of the variables does not matter, so both lists are sorted. They stay vectors
  // because a set would hide a variable handed over twice, such as an old TMPDIR beside the new
  // one.
  auto received = result.recorded->environment;
  std::sort(given.begin(), given.end());
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, given);
}

// A plain file stands where a folder belongs, once at the data folder and once deeper down. The
// error must name the very folder that could not be made, in one line and nothing else.
TEST_F(LauncherEntry, BlockedCacheFolderStopsTheLaunchWithOneLine) {
  struct Case {
    const char* blocked;  // relative to the data folder's parent
    const char* failing;  // the folder reported
  };
  const Case cases[] = {
      {"BrisaneAvatar", "BrisaneAvatar"},
      {"BrisaneAvatar/Renderer/Cache", "BrisaneAvatar/Renderer/Cache"},
  };
  const std::string launcher = installLauncher(root + "/X");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    const std::string norvi = home + "/Library/Application Support/Norvi";
    // Clears what the row before left, so that each row starts with only its own obstacle.
    std::filesystem::remove_all(norvi);
    // Only the parents are made, which leaves the last name free for the file.
    std::filesystem::create_directories(
        std::filesystem::path(norvi + "/" + c.blocked).parent_path());
    writeFile(norvi + "/" + c.blocked, "in the way");

    const auto result = run(launcher);
    SKIP_WITHOUT_NAMESPACE(result);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors,
              "Renderer isolation directory: " + norvi + "/" + c.failing + ": Not a directory\n");
    // The Logs folder and the user cache folder come after the Cache folder, so neither may exist
    // once that step has failed.
    EXPECT_FALSE(exists(logs));
    EXPECT_FALSE(exists(userCache));
    EXPECT_FALSE(result.recorded);
  }
}

// Copied out of its bundle, the launcher would grant whatever lies three levels up.
TEST_F(LauncherEntry, OutsideABundleItStopsBeforeMakingAnything) {
  // Three components above root/flat/renderer-launcher is the parent of the test's own folder,
  // which would become readable as the bundle if the launch went on.
  std::filesystem::create_directories(root + "/flat");
  const std::string flat = root + "/flat/renderer-launcher";
  std::filesystem::copy_file(installLauncher(root + "/X"), flat);
  const auto result = run(flat);
  SKIP_WITHOUT_NAMESPACE(result);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "Renderer isolation bundle: " + flat +
                               " is not <name>.app/Contents/MacOS/renderer-launcher\n");
  // The bundle check has to come before the first folder is made, so even the outermost ones are
  // absent.
  EXPECT_FALSE(exists(home + "/Library"));
  EXPECT_FALSE(exists(userCache));
  EXPECT_FALSE(result.recorded);
}

// Only the bundle is checked, not the launcher's own name.
TEST_F(LauncherEntry, ARenamedLauncherInABundleLaunches) {
  const std::string folder = root + "/R.app/Contents/MacOS";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(installLauncher(root + "/X"), folder + "/start-renderer");
  const auto result = run(folder + "/start-renderer");
  SKIP_WITHOUT_NAMESPACE(result);
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  ASSERT_TRUE(result.recorded);
  ASSERT_GE(result.recorded->argv.size(), 4u);
  // The engine is found by its fixed name beside the launcher, whatever the launcher itself is
  // called.
  EXPECT_EQ(result.recorded->argv[3], root + "/R.app/Contents/MacOS/UnityPlayer");
}

// Home folders, or parts of them, often live on another disk behind a link. The
// engine cannot write the folders above the data folder and the Metal cache folder,
// so links there are followed, and every path the engine gets is a real one.
TEST_F(LauncherEntry, LinksAboveTheFoldersTheEngineWritesAreFollowed) {
  // Two links are set up: the whole Library folder, and the folder just above the Metal cache
  // folder. The data folder and the Metal cache folder themselves are not there yet, so the
  // launcher has to make them on the far side.
  const std::string disk = root + "/disk";
  std::filesystem::create_directories(disk + "/Library");
  std::filesystem::create_directories(disk + "/cache");
  std::filesystem::create_directory_symlink(disk + "/Library", home + "/Library");
  // The launcher has not run yet, so this folder must be made here before a link can be placed in
  // it.
  std::filesystem::create_directories(userCache);
  std::filesystem::create_directory_symlink(disk + "/cache",
                                            userCache + "/local.norvi.brisane-avatar-renderer");

  const auto result = run(installLauncher(root + "/X"));
  SKIP_WITHOUT_NAMESPACE(result);
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  ASSERT_TRUE(result.recorded);
  const std::string realData = disk + "/Library/Application Support/Norvi/BrisaneAvatar";
  const std::string realMetal = disk + "/cache/com.apple.metal";
  // The profile must match the one built from the resolved paths. The host's container folder
  // moves to the disk as well because it lies below the linked Library, although nothing ever
  // makes it. The read root is the renderer bundle, since "X" is no host bundle.
  const auto profile = launcher::isolationProfile(
      root + "/X/Renderer.app", realData,
      disk +
          "/Library/Containers/palvenworks.palvendeck/Data/Library/Application "
          "Support/Norvi/BrisaneAvatar",
      realMetal);
  ASSERT_TRUE(profile);
  ASSERT_GE(result.recorded->argv.size(), 3u);
  EXPECT_EQ(result.recorded->argv[2], *profile);
  EXPECT_EQ(readFile(realData + "/Renderer/Logs/isolation.sb"), *profile);
  EXPECT_EQ(platform::paths::deletingLastComponent(result.recorded->argv.back()),
            realData + "/Renderer/Logs");
  const auto& environment = result.recorded->environment;
  EXPECT_NE(
      std::find(environment.begin(), environment.end(), "TMPDIR=" + realData + "/Renderer/Cache/"),
      environment.end());
  // modeOf() reads the real path here, so this also shows that the folder was made behind the
  // link.
  EXPECT_EQ(modeOf(realMetal), 0700u);
}

// The sandboxed engine may write in the data folder, and so plant links for the
// launcher's next start: a link where one of its folders belongs stops the launch,
// and nothing is made, written, linked or pruned where it points.
TEST_F(LauncherEntry, ALinkWhereAFolderBelongsStopsTheLaunch) {
  struct Case {
    const char* link;  // relative to the data folder, or to the user cache folder
    bool inUserCache;
    const char* failing;  // the folder reported; null: nothing printed
  };
  const Case cases[] = {
      {"", false, ""},  // the data folder itself
      {"Renderer", false, "Renderer"},
      {"Renderer/Cache", false, "Renderer/Cache"},
      {"Renderer/Logs", false, "Renderer/Logs"},
      {"local.norvi.brisane-avatar-renderer/com.apple.metal", true, nullptr},
  };
  const std::string launcher = installLauncher(root + "/X");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Removes the link of the row before; remove_all() deletes a link itself and does not go into
    // its target.
    std::filesystem::remove_all(home + "/Library");
    std::filesystem::remove_all(userCache);
    const std::string elsewhere = root + "/elsewhere";
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(elsewhere);
    // Old logs at the link's target are bait for the launcher's pruning: a start that reached them
    // would cut the 25 down, as the last test in this file shows.
    for (int i = 0; i < 25; ++i)
      writeFile(elsewhere + "/Player-10000000000" + std::to_string(10 + i) + "-1.log", "");
    const std::string base = c.inUserCache ? userCache : data;
    // An empty entry puts the link at the data folder itself.
    const std::string link = *c.link != '\0' ? base + "/" + c.link : base;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    // The folders before the link must be real ones, so that the launcher gets as far as the link.
    // This is left out when the data folder is the link, as it has to stay absent.
    if (*c.link != '\0') std::filesystem::create_directories(cacheFolder);
    if (std::string(c.link) == "Renderer") std::filesystem::remove_all(data + "/Renderer");
    // The step above may have made a folder of this name, and a link cannot be created over an
    // existing one.
    std::filesystem::remove_all(link);
    std::filesystem::create_directory_symlink(elsewhere, link);

    const auto result = run(launcher);
    SKIP_WITHOUT_NAMESPACE(result);
    EXPECT_EQ(result.exitStatus, 1);
    // A null entry expects no message at all, an empty one names the data folder, and any other
    // names a folder below it.
    const std::string failing = c.failing == nullptr ? ""
                                : *c.failing != '\0' ? data + "/" + c.failing
                                                     : data;
    EXPECT_EQ(result.errors,
              c.failing ? "Renderer isolation directory: " + failing + ": Not a directory\n" : "");
    EXPECT_FALSE(result.recorded);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
      left.push_back(entry.path().filename());
    // An added file or a pruned log changes the count. As the two together could cancel out, the
    // stored profile is also looked for by name.
    EXPECT_EQ(left.size(), 25u) << "made, linked or pruned through the link";
    EXPECT_FALSE(exists(elsewhere + "/isolation.sb"));
  }
}

// The failure comes after the data folders are made and before the profile is stored, because the
// profile needs the Metal cache folder's path. The checks at the end show that order: Cache and
// Logs exist, "isolation.sb" does not.
TEST_F(LauncherEntry, CacheFolderPathTooLongStopsTheLaunchSilently) {
  // 1024 bytes, 1025 with the terminating NUL: one more than fits.
  std::string tooLong(1024, 'c');
  // The leading slash makes the path absolute, so that its length is the reason for the refusal.
  tooLong.front() = '/';
  // The namespace is called directly because the fixture's run() sets XDG_CACHE_HOME to its own
  // folder.
  const auto result =
      launch.run(installLauncher(root + "/X"), {}, {{"XDG_CACHE_HOME", tooLong}, {"HOME", home}});
  SKIP_WITHOUT_NAMESPACE(result);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(exists(cacheFolder));
  EXPECT_TRUE(exists(logs));
  EXPECT_FALSE(exists(logs + "/isolation.sb"));
  EXPECT_FALSE(result.recorded);
}

// A successful exec does not return, so exit status 1 and the system's message show that the
// launcher was still there to report the failure. All its preparations are done by then and stay
// in place.
TEST_F(LauncherEntry, RunnerThatCannotBeExecutedLeavesTheFilesBehind) {
  std::filesystem::create_directories(logs);
  for (int i = 0; i < 25; ++i) {
    // The names carry 1000000000010 to 1000000000034, all far older than the present start. With
    // equally many digits, their order by name is also their order by age.
    writeFile(logs + "/Player-10000000000" + std::to_string(10 + i) + "-1.log", "");
  }
  const auto result = run(installLauncher(root + "/X"), {"-a"}, Runner::notExecutable);
  SKIP_WITHOUT_NAMESPACE(result);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "Renderer isolation launch: Permission denied\n");

  // The profile is stored before the hand-off, so it is there although the runner never ran.
  EXPECT_NE(readFile(logs + "/isolation.sb").find("(version 1)"), std::string::npos);
  const std::string link = linkText(logs + "/Player.log");
  const auto name = parseLogName(link);
  ASSERT_TRUE(name) << link;
  // The link already names the log of this start, while the next check finds no such file:
  // "Player.log" is left dangling until an engine writes it.
  EXPECT_EQ(name->pid, result.pid);
  EXPECT_FALSE(exists(logs + "/" + link));  // no engine came to write it
  std::vector<std::string> logNames;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    logNames.push_back(entry.path().filename());
  }
  // In byte order a dash comes before a dot and capitals before small letters, so the numbered
  // logs come first, then "Player.log" and "isolation.sb".
  std::sort(logNames.begin(), logNames.end());
  ASSERT_EQ(logNames.size(), 21u);  // 19 logs, "Player.log", "isolation.sb"
  // Pruning removes the oldest first: of the numbers ending in 10 to 34, the six from 10 to 15 are
  // gone, and 16 to 34 are the 19 that remain.
  EXPECT_EQ(logNames.front(), "Player-1000000000016-1.log");
}

}  // namespace
