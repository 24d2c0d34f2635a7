// The launcher's folders and its argument vector, on given values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folders.h"
#include "hand_off.h"

namespace {

// Six components decide the result. Dropping the last three of the launcher's path gives the
// renderer bundle; the read root moves up three more only if those are a name ending in ".app",
// "Contents" and "Helpers", all in exact case. The first row thus goes from Renderer.app to
// Host.app. The next rows each miss a condition ("helpers", ".APP", no extension, "Other") and
// keep the renderer bundle, so that a near match never widens what may be read.
TEST(LauncherFolders, ReadRootIsTheHostBundleOnlyInItsHelpersFolder) {
  struct Case {
    const char* launcher;
    const char* rendererBundle;
    const char* readRoot;
  };
  const Case cases[] = {
      {"/Applications/Host.app/Contents/Helpers/Renderer.app/Contents/MacOS/renderer-launcher",
       "/Applications/Host.app/Contents/Helpers/Renderer.app", "/Applications/Host.app"},
      {"/Applications/Renderer.app/Contents/MacOS/renderer-launcher", "/Applications/Renderer.app",
       "/Applications/Renderer.app"},
      {"/Applications/Host.app/Contents/helpers/Renderer.app/Contents/MacOS/renderer-launcher",
       "/Applications/Host.app/Contents/helpers/Renderer.app",
       "/Applications/Host.app/Contents/helpers/Renderer.app"},
      {"/Applications/Host.APP/Contents/Helpers/Renderer.app/Contents/MacOS/renderer-launcher",
       "/Applications/Host.APP/Contents/Helpers/Renderer.app",
       "/Applications/Host.APP/Contents/Helpers/Renderer.app"},
      {"/Applications/Host/Contents/Helpers/Renderer.app/Contents/MacOS/renderer-launcher",
       "/Applications/Host/Contents/Helpers/Renderer.app",
       "/Applications/Host/Contents/Helpers/Renderer.app"},
      {"/Applications/Host.app/Other/Helpers/Renderer.app/Contents/MacOS/renderer-launcher",
       "/Applications/Host.app/Other/Helpers/Renderer.app",
       "/Applications/Host.app/Other/Helpers/Renderer.app"},
      // Names of the last three components are not checked; near "/" nothing is above.
      {"/R/x/y/launcher", "/R", "/R"},
      {"/Renderer.app/Contents/MacOS/renderer-launcher", "/Renderer.app", "/Renderer.app"},
      {"/MacOS/renderer-launcher", "/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launcher);
    // The home folder is the same for each row because the three values checked here depend on the
    // launcher's path alone.
    const auto folders = launcher::launcherFolders(c.launcher, "/Users/user");
    EXPECT_EQ(folders.rendererBundle, c.rendererBundle);
    EXPECT_EQ(folders.readRoot, c.readRoot);
    // A bundle of "/" already ends in the separator, so none is added: the last row expects
    // "/Contents/MacOS/UnityPlayer", not a path with two leading slashes.
    EXPECT_EQ(folders.enginePath, std::string(c.rendererBundle) +
                                      (std::string(c.rendererBundle) == "/" ? "" : "/") +
                                      "Contents/MacOS/UnityPlayer");
  }
}

// This is the check that launcherFolders() does not make: "/R/x/y/launcher" gets the bundle "/R"
// in the test above, while the same layout is refused here. The three folders above the launcher
// must be a name ending in ".app", "Contents" and "MacOS", in exact case.
TEST(LauncherFolders, TheLauncherRunsOnlyFromABundlesContentsMacOS) {
  struct Case {
    const char* launcher;
    bool inBundle;
  };
  // clang-format off
  const Case cases[] = {
      {"/Applications/Renderer.app/Contents/MacOS/renderer-launcher", true},
      {"/Applications/Host.app/Contents/Helpers/Renderer.app/Contents/MacOS/renderer-launcher", true},
      {"/Renderer.app/Contents/MacOS/renderer-launcher", true},
      {"/a.b.app/Contents/MacOS/renderer-launcher", true},
      // The launcher's own name and the bundle's name before ".app" are not checked.
      {"/R.app/Contents/MacOS/start-renderer", true},
      {"/.app/Contents/MacOS/renderer-launcher", true},
      // Copied into a flat folder, the folder three levels up is whatever lies there.
      {"/home/user/Downloads/renderer-launcher", false},
      {"/R/x/y/renderer-launcher", false},
      {"/MacOS/renderer-launcher", false},
      {"/Renderer/Contents/MacOS/renderer-launcher", false},
      {"/Renderer.APP/Contents/MacOS/renderer-launcher", false},
      {"/Renderer.app/contents/MacOS/renderer-launcher", false},
      {"/Renderer.app/Contents/macOS/renderer-launcher", false},
      {"/Renderer.app/Contents/Helpers/renderer-launcher", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launcher);
    EXPECT_EQ(launcher::isInBundle(c.launcher), c.inBundle);
  }
}

// A home folder with a trailing slash must give the same text as one without, since these paths
// are compared and written into the profile as strings.
TEST(LauncherFolders, DataFoldersFollowTheHomeFolder) {
  for (const char* home : {"/Users/user", "/Users/user/"}) {
    SCOPED_TRACE(home);
    const auto folders = launcher::launcherFolders(
        "/Applications/Renderer.app/Contents/MacOS/renderer-launcher", home);
    const std::string data = "/Users/user/Library/Application Support/Norvi/BrisaneAvatar";
    EXPECT_EQ(folders.dataFolder, data);
    // The host's container repeats the path from "Library" on below its own "Data" folder, and
    // hangs off the same home folder.
    EXPECT_EQ(folders.hostContainerDataFolder,
              "/Users/user/Library/Containers/palvenworks.palvendeck/Data/Library/Application "
              "Support/Norvi/BrisaneAvatar");
    EXPECT_EQ(folders.cacheFolder, data + "/Renderer/Cache");
    EXPECT_EQ(folders.logsFolder, data + "/Renderer/Logs");
  }
  // The folder given here already ends in a slash, and the result must not double it.
  EXPECT_EQ(launcher::metalCacheLocation("/private/var/folders/ab/cd/C/"),
            "/private/var/folders/ab/cd/C/local.norvi.brisane-avatar-renderer/com.apple.metal");
}

// Reads up to the null pointer as exec does, so a missing terminator would run past the array. The
// entries are copied into strings so that they compare by content, not by address.
std::vector<std::string> vectorOf(launcher::HandOffArguments& arguments) {
  std::vector<std::string> entries;
  char* const* argv = arguments.argv();
  for (std::size_t i = 0; argv[i] != nullptr; ++i) entries.emplace_back(argv[i]);
  return entries;
}

// The expected vector is the four fixed entries, the own arguments without the first (the
// program's name), then the three the launcher adds: {"launcher", "-a", "b"} gives 4 + 2 + 3 = 9
// entries.
TEST(HandOffArguments, OwnArgumentsStandBeforeTheLaunchersPair) {
  struct Case {
    std::vector<const char*> own;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> head = {"/runner", "-p", "(version 1)", "/R.app/UnityPlayer"};
  const Case cases[] = {
      {{"launcher"}, {}},
      {{"launcher", "-a", "b"}, {"-a", "b"}},
      // Passed through as they are, even the launcher's own options.
      {{"launcher", "-logFile", "/x", "-disableaudio", ""},
       {"-logFile", "/x", "-disableaudio", ""}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The number of own arguments tells the rows apart: 1, 3, 5 and 0.
    SCOPED_TRACE(c.own.size());
    // In the last row the count is 0 and data() may be null, so the constructor may not assume
    // that there is a program name to leave out.
    launcher::HandOffArguments arguments("/runner", "(version 1)", "/R.app/UnityPlayer",
                                         static_cast<int>(c.own.size()), c.own.data());
    arguments.setLogPath("/logs/Player-1-2.log");
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // The launcher's options come last even when the own arguments hold the same ones; the third
    // row therefore expects "-logFile" twice, each with its own path.
    expected.insert(expected.end(), {"-disableaudio", "-logFile", "/logs/Player-1-2.log"});
    // Every entry, none cut off, and the null right after the last one.
    EXPECT_EQ(vectorOf(arguments), expected);
  }
}

}  // namespace
