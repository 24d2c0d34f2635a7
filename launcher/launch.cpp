#include "launch.h"

#include <cstdio>
#include <stdlib.h>

#include "folders.h"
#include "isolation_profile.h"
#include "log_rotation.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/shader_cache.h"

namespace launcher {

namespace files = platform::files;
namespace paths = platform::paths;

namespace {

bool createRendererFolder(const std::string& folder) {
  if (auto failure = files::createFolders(folder)) {
    std::fprintf(stderr, "Renderer isolation directory: %s\n", failure->c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<HandOffArguments> prepareLaunch(const LaunchSources& sources, std::string_view runner,
                                              int argc, const char* const* argv) {
  const auto launcherPath = sources.executablePath();
  if (!launcherPath) return std::nullopt;
  const auto home = sources.homeFolder();
  if (!home) return std::nullopt;
  const LauncherFolders folders = launcherFolders(*launcherPath, paths::resolvingSymlinks(*home));

  // The Logs folder is not attempted when the Cache folder fails.
  if (!createRendererFolder(folders.cacheFolder) || !createRendererFolder(folders.logsFolder)) {
    return std::nullopt;
  }

  const auto userCache = sources.userCacheFolder();
  if (!userCache) return std::nullopt;
  const std::string metalLocation = paths::resolvingSymlinks(metalCacheLocation(*userCache));
  // Unlike the renderer's own folders, this one fails without a word.
  if (files::createFolders(metalLocation).has_value()) return std::nullopt;
  const auto metalCacheFolder = paths::realPath(metalLocation);
  if (!metalCacheFolder) return std::nullopt;

  const auto profile = isolationProfile(folders.readRoot, folders.dataFolder,
                                        folders.hostContainerDataFolder, *metalCacheFolder);
  if (!profile || !storeIsolationProfile(folders.logsFolder, *profile)) return std::nullopt;

  ::setenv("TMPDIR", (folders.cacheFolder + "/").c_str(), 1);
  platform::keepShaderCacheIn(*metalCacheFolder);

  HandOffArguments arguments(runner, *profile, folders.enginePath, argc, argv);
  arguments.setLogPath(
      rotatePlayerLog(folders.logsFolder, sources.secondsSince1970(), sources.processId()));
  return arguments;
}

}  // namespace launcher
