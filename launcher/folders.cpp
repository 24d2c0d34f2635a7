/*
 * Works out the launcher's folders from its own executable path and the user's home.
 * launcherFolders climbs from the executable to the renderer bundle, widens that to a read root,
 * and leaves the data folder and its subfolders to placeDataFolder, which can be called again to
 * move them together.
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
  // /A/Host.app/Contents/Helpers/R.app gives /A/Host.app; if one of the three names differs, the
  // root stays the renderer bundle.
  if (paths::lastComponent(helpers) == "Helpers" && paths::lastComponent(contents) == "Contents" &&
      paths::extension(host) == "app") {
    return host;
  }
  return std::string(rendererBundle);
}

bool isInBundle(std::string_view launcherPath) {
  const std::string macOS = paths::deletingLastComponent(launcherPath);
  const std::string contents = paths::deletingLastComponent(macOS);
  return paths::lastComponent(macOS) == "MacOS" && paths::lastComponent(contents) == "Contents" &&
         paths::lastComponent(paths::deletingLastComponent(contents)).ends_with(".app");
}

LauncherFolders launcherFolders(std::string_view launcherPath, std::string_view homeFolder) {
  LauncherFolders folders;
  // Three levels up, R.app/Contents/MacOS/launcher gives R.app; the shape is not checked here,
  // isInBundle tests it.
  folders.rendererBundle = paths::deletingLastComponent(
      paths::deletingLastComponent(paths::deletingLastComponent(launcherPath)));
  folders.readRoot = readRoot(folders.rendererBundle);
  folders.hostContainerDataFolder =
      paths::join(homeFolder, std::string("Library/Containers/") + kobal::kHostBundleIdentifier +
                                  "/Data/" + kobal::kDataFolder);
  placeDataFolder(folders, paths::join(homeFolder, kobal::kDataFolder));
  folders.enginePath = paths::join(folders.rendererBundle, "Contents/MacOS/UnityPlayer");
  return folders;
}

void placeDataFolder(LauncherFolders& folders, std::string dataFolder) {
  folders.dataFolder = std::move(dataFolder);
  // Joined from the member, since the parameter has been moved from. Setting dataFolder alone
  // would leave cache and logs under the old folder.
  folders.cacheFolder = paths::join(folders.dataFolder, "Renderer/Cache");
  folders.logsFolder = paths::join(folders.dataFolder, "Renderer/Logs");
}

std::string metalCacheLocation(std::string_view userCacheFolder) {
  return paths::join(userCacheFolder,
                     std::string(kobal::kRendererBundleIdentifier) + "/com.apple.metal");
}

}  // namespace launcher
