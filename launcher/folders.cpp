/*
 * Turns the launcher's own path and the home folder into the paths that a launch needs.
 * launcherFolders climbs to the renderer bundle, lets readRoot decide whether reading extends to
 * the host's bundle, and joins the rest below the home folder. It takes the depth of the
 * launcher's path on faith, which is why prepareLaunch asks isInBundle first.
 */
#include "folders.h"

#include "kobal/identifiers.h"
#include "platform/paths.h"

namespace launcher {

namespace paths = platform::paths;

std::string readRoot(std::string_view rendererBundle) {
  const std::string helpers = paths::deletingLastComponent(rendererBundle);
  const std::string contents = paths::deletingLastComponent(helpers);
  const std::string host = paths::deletingLastComponent(contents);
  // "/Applications/A.app/Contents/Helpers/R.app" gives "/Applications/A.app";
  // "/Applications/R.app" fails the test and stays as it is.
  if (paths::lastComponent(helpers) == "Helpers" && paths::lastComponent(contents) == "Contents" &&
      paths::extension(host) == "app") {
    return host;
  }
  return std::string(rendererBundle);
}

bool isInBundle(std::string_view launcherPath) {
  const std::string macOS = paths::deletingLastComponent(launcherPath);
  const std::string contents = paths::deletingLastComponent(macOS);
  const std::string bundle = paths::lastComponent(paths::deletingLastComponent(contents));
  // More than four characters means a name stands before the suffix, so a folder called just
  // ".app" is refused.
  return paths::lastComponent(launcherPath) == "renderer-launcher" &&
         paths::lastComponent(macOS) == "MacOS" && paths::lastComponent(contents) == "Contents" &&
         bundle.size() > 4 && bundle.ends_with(".app");
}

LauncherFolders launcherFolders(std::string_view launcherPath, std::string_view homeFolder) {
  LauncherFolders folders;
  // Three cuts take off "renderer-launcher", "MacOS" and "Contents".
  folders.rendererBundle = paths::deletingLastComponent(
      paths::deletingLastComponent(paths::deletingLastComponent(launcherPath)));
  folders.readRoot = readRoot(folders.rendererBundle);
  folders.dataFolder = paths::join(homeFolder, kobal::kDataFolder);
  folders.hostContainerDataFolder =
      paths::join(homeFolder, std::string("Library/Containers/") + kobal::kHostBundleIdentifier +
                                  "/Data/" + kobal::kDataFolder);
  folders.cacheFolder = paths::join(folders.dataFolder, "Renderer/Cache");
  folders.logsFolder = paths::join(folders.dataFolder, "Renderer/Logs");
  folders.enginePath = paths::join(folders.rendererBundle, "Contents/MacOS/UnityPlayer");
  return folders;
}

// isolationProfile strips two components to get back to the per-user cache folder, so the depth
// here must match.
std::string metalCacheLocation(std::string_view userCacheFolder) {
  return paths::join(userCacheFolder,
                     std::string(kobal::kRendererBundleIdentifier) + "/com.apple.metal");
}

}  // namespace launcher
