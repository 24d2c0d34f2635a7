// The folders the host shares with the renderer. The renderer may write only inside
// its own folders, so the host makes each session directory inside the renderer's
// data folder: "<data folder>/Renderer/Sessions/<session id>", mode 0700 like every
// folder on the way. Move-only; the session directory is removed with its contents
// when its owner goes.
#pragma once

#include <string>

namespace host {

// Where the renderer started from `launcherPath` (a real path) keeps its files, for
// the user of the password database entry of this process's real user id, the way
// the launcher works them out.
struct RendererFolders {
  std::string dataFolder;
  std::string logsFolder;
  std::string enginePath;
  std::string metalCacheFolder;  // empty when the user has no cache folder
  std::string sessionsFolder;    // where the session directories go
};

// Throws std::runtime_error when the user has no home folder.
RendererFolders rendererFolders(const std::string& launcherPath);

class SessionFolder {
 public:
  // Creates the session directory for `sessionID`. Throws std::runtime_error with the
  // folder and the system's reason when it cannot.
  SessionFolder(const RendererFolders& folders, const std::string& sessionID);
  SessionFolder(SessionFolder&& other) noexcept;
  SessionFolder& operator=(SessionFolder&&) = delete;
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;
  ~SessionFolder();

  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

}  // namespace host
