#include "launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdlib.h>
#include <variant>

#include "folders.h"
#include "isolation_profile.h"
#include "log_rotation.h"
#include "platform/file_manager.h"
#include "platform/open_folder.h"
#include "platform/paths.h"
#include "platform/shader_cache.h"

namespace launcher {

namespace files = platform::files;
namespace paths = platform::paths;

namespace {

std::string describe(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The folder `path`, made when missing. The folders above it, which the sandboxed
// engine cannot write, are made with every missing one and taken where they really
// lie: a link among them (a home folder's parts on another disk) is followed. The
// folder itself and what lies under it, which the engine may write and so plant links
// in, are walked without following any; its path is its real path.
std::variant<files::OpenFolder, std::string> createBelowResolved(const std::string& path) {
  const std::string above = paths::deletingLastComponent(path);
  if (auto failure = files::createFolders(above)) return *failure;
  errno = 0;
  const auto realAbove = paths::realPath(above);
  if (!realAbove) return describe(above, errno != 0 ? errno : ENAMETOOLONG);
  return files::OpenFolder::create(paths::join(*realAbove, paths::lastComponent(path)));
}

// The folder, or absent after its one line on stderr.
std::optional<files::OpenFolder> reportFailure(std::variant<files::OpenFolder, std::string> made) {
  if (auto* failure = std::get_if<std::string>(&made)) {
    std::fprintf(stderr, "Renderer isolation directory: %s\n", failure->c_str());
    return std::nullopt;
  }
  return std::move(std::get<files::OpenFolder>(made));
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
  LauncherFolders folders = launcherFolders(*launcherPath, paths::resolvingSymlinks(*home));
  // Named, never made; the folders above it are taken where they lie, as the data
  // folder's are.
  folders.hostContainerDataFolder = paths::join(
      paths::resolvingSymlinks(paths::deletingLastComponent(folders.hostContainerDataFolder)),
      paths::lastComponent(folders.hostContainerDataFolder));

  // The Logs folder is used only through the folder opened, and is not attempted
  // when the Cache folder fails.
  const auto dataFolder = reportFailure(createBelowResolved(folders.dataFolder));
  if (!dataFolder) return std::nullopt;
  placeDataFolder(folders, dataFolder->path());
  if (!reportFailure(files::OpenFolder::create(folders.cacheFolder))) return std::nullopt;
  const auto logs = reportFailure(files::OpenFolder::create(folders.logsFolder));
  if (!logs) return std::nullopt;

  const auto userCache = sources.userCacheFolder();
  if (!userCache) return std::nullopt;
  // Unlike the renderer's own folders, this one fails without a word.
  const auto metalCacheFolder = createBelowResolved(metalCacheLocation(*userCache));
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
