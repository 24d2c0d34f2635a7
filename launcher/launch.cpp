#include "launch.h"

#include <cstdio>
#include <stdlib.h>
#include <variant>

#include "folders.h"
#include "isolation_profile.h"
#include "log_rotation.h"
#include "platform/open_folder.h"
#include "platform/paths.h"
#include "platform/shader_cache.h"

namespace launcher {

namespace files = platform::files;
namespace paths = platform::paths;

namespace {

// The folder, made when missing, or absent after its one line on stderr.
std::optional<files::OpenFolder> createRendererFolder(const std::string& folder) {
  auto created = files::OpenFolder::create(folder);
  if (auto* failure = std::get_if<std::string>(&created)) {
    std::fprintf(stderr, "Renderer isolation directory: %s\n", failure->c_str());
    return std::nullopt;
  }
  return std::move(std::get<files::OpenFolder>(created));
}

}  // namespace

std::optional<HandOffArguments> prepareLaunch(const LaunchSources& sources, std::string_view runner,
                                              int argc, const char* const* argv) {
  const auto launcherPath = sources.executablePath();
  if (!launcherPath) return std::nullopt;
  // Anywhere else, the folder three levels up that becomes readable could be any
  // folder at all.
  if (!isInBundle(*launcherPath)) {
    std::fprintf(
        stderr,
        "Renderer isolation bundle: %s is not <name>.app/Contents/MacOS/renderer-launcher\n",
        launcherPath->c_str());
    return std::nullopt;
  }
  const auto home = sources.homeFolder();
  if (!home) return std::nullopt;
  const LauncherFolders folders = launcherFolders(*launcherPath, paths::resolvingSymlinks(*home));

  // The sandboxed engine may write in the data folder and so plant links there: every
  // folder is walked without following any, and the Logs folder is used only through
  // the folder opened. The Logs folder is not attempted when the Cache folder fails.
  if (!createRendererFolder(folders.cacheFolder)) return std::nullopt;
  const auto logs = createRendererFolder(folders.logsFolder);
  if (!logs) return std::nullopt;

  const auto userCache = sources.userCacheFolder();
  if (!userCache) return std::nullopt;
  // Unlike the renderer's own folders, this one fails without a word. The links of the
  // per-user cache folder are resolved ("/var" is one on macOS); the two folders below
  // it are walked without following any, so its path is its real path.
  const auto metalCacheFolder =
      files::OpenFolder::create(metalCacheLocation(paths::resolvingSymlinks(*userCache)));
  if (!std::holds_alternative<files::OpenFolder>(metalCacheFolder)) return std::nullopt;

  const auto profile =
      isolationProfile(folders.readRoot, folders.dataFolder, folders.hostContainerDataFolder,
                       std::get<files::OpenFolder>(metalCacheFolder).path());
  if (!profile || !storeIsolationProfile(*logs, *profile)) return std::nullopt;

  ::setenv("TMPDIR", (folders.cacheFolder + "/").c_str(), 1);
  platform::keepShaderCacheIn(std::get<files::OpenFolder>(metalCacheFolder).path());

  HandOffArguments arguments(runner, *profile, folders.enginePath, argc, argv);
  arguments.setLogPath(rotatePlayerLog(*logs, sources.secondsSince1970(), sources.processId()));
  return arguments;
}

}  // namespace launcher
