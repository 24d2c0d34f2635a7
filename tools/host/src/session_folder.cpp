/*
 * Works out the folders a renderer uses and owns the one made for a session. A SessionFolder
 * creates its directory when built and removes it when destroyed; an empty path marks an object
 * that owns nothing.
 */
#include "host/session_folder.h"

#include <stdexcept>
#include <utility>

#include "folders.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace host {

RendererFolders rendererFolders(const std::string& launcherPath) {
  const std::optional<std::string> home = platform::homeFolder();
  if (!home) throw std::runtime_error("this user has no entry in the password database");
  const launcher::LauncherFolders folders =
      launcher::launcherFolders(launcherPath, platform::paths::resolvingSymlinks(*home));
  const std::optional<std::string> cache = platform::userCacheFolder();
  return {folders.dataFolder, folders.logsFolder, folders.enginePath,
          cache ? launcher::metalCacheLocation(*cache) : std::string(),
          platform::paths::join(folders.dataFolder, "Renderer/Sessions")};
}

SessionFolder::SessionFolder(const RendererFolders& folders, const std::string& sessionID)
    : path_(platform::paths::join(folders.sessionsFolder, sessionID)) {
  // An existing folder may belong to another session. Throwing from the constructor leaves it in
  // place, as the destructor does not run.
  if (platform::files::itemType(path_) != platform::files::ItemType::none) {
    throw std::runtime_error("the session directory " + path_ + " exists already");
  }
  if (auto failure = platform::files::createFolders(path_)) {
    path_.clear();
    throw std::runtime_error("cannot create the session directory: " + *failure);
  }
}

// Empties the source's path, so that the directory is removed once, by the new owner.
SessionFolder::SessionFolder(SessionFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

SessionFolder::~SessionFolder() {
  if (!path_.empty()) platform::files::removeItem(path_);
}

}  // namespace host
