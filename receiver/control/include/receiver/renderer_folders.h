// Where the renderer keeps its files for this user, and how the host opens them. The
// sandboxed renderer may write anywhere in its data folder, so every folder there is
// opened by a walk from "/" that follows no link (the home folder's own links are
// resolved first, as the launcher does), each made with mode 0700 when it is missing;
// the host then works inside only through the folder it opened.
#pragma once

#include <string>

#include "platform/open_folder.h"

namespace receiver {

struct RendererFolders {
  std::string dataFolder;      // "<home>/Library/Application Support/Norvi/BrisaneAvatar"
  std::string logsFolder;      // "Renderer/Logs" in it: the engine's logs
  std::string sessionsFolder;  // "Renderer/Sessions" in it: the session directories
};

// For the user of the password database entry of this process's real user id.
// Throws ControlError (noHome).
RendererFolders rendererFolders();

// The folder at `path`, walked without following a link and made when missing.
// Throws ControlError (folder) naming the folder on the way that failed and why.
platform::files::OpenFolder openRendererFolder(const std::string& path);

}  // namespace receiver
