// The renderer's folders, derived from the launcher's real path, the user's home
// folder and the per-user cache folder. Pure string work on the given values.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

struct LauncherFolders {
  std::string rendererBundle;           // launcher path less three components
  std::string readRoot;                 // the host's bundle, or the renderer bundle
  std::string dataFolder;               // where the renderer keeps its files
  std::string hostContainerDataFolder;  // the same folder inside the host's container
  std::string cacheFolder;              // the engine's temporary files (TMPDIR)
  std::string logsFolder;               // engine logs and "isolation.sb"
  std::string enginePath;               // the engine player in the renderer bundle
};

// The host application's bundle A when the renderer bundle lies in
// A/Contents/Helpers and A's extension is "app" (all compared case-sensitively);
// otherwise the renderer bundle itself.
std::string readRoot(std::string_view rendererBundle);

// The launcher lies in `Contents/MacOS` of a folder whose name ends in ".app" (names
// compared case-sensitively; the launcher's own name is not checked), so that the
// renderer bundle, which may become the read root, is a bundle.
bool isInBundle(std::string_view launcherPath);

// Every folder that follows from the launcher's real path and the home folder (its
// links already resolved).
LauncherFolders launcherFolders(std::string_view launcherPath, std::string_view homeFolder);

// The Cache and Logs folders follow the data folder to `dataFolder` (where it really
// lies, once the links above it are resolved).
void placeDataFolder(LauncherFolders& folders, std::string dataFolder);

// Where the Metal cache folder goes in the per-user cache folder.
std::string metalCacheLocation(std::string_view userCacheFolder);

}  // namespace launcher
