// A session directory the host shares with one renderer: "<Sessions>/<session id>",
// mode 0700, made and removed only through the descriptor of the Sessions folder the
// host opened, so that a link the renderer plants or swaps in cannot lead the host
// anywhere else. Move-only; the directory goes with its contents when its owner goes,
// and only the very folder that was made (the same device and inode).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/open_folder.h"

namespace receiver {

class SessionFolder {
 public:
  // Makes the session directory `name` in `sessions`. Throws ControlError
  // (sessionExists, folder) naming it and the system's reason.
  SessionFolder(platform::files::OpenFolder sessions, const std::string& name);
  SessionFolder(SessionFolder&& other) noexcept;
  SessionFolder& operator=(SessionFolder&&) = delete;
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;
  ~SessionFolder();

  const std::string& path() const noexcept { return path_; }
  const std::string& name() const noexcept { return name_; }
  // The session directory itself, for reading its documents through it.
  const platform::files::OpenFolder& folder() const noexcept { return *folder_; }

  // Removes the directory now; true when it is gone (or was gone already).
  bool remove() noexcept;

 private:
  platform::files::OpenFolder sessions_;
  std::string name_;
  std::string path_;
  std::optional<platform::files::OpenFolder> folder_;
};

// Removes the folder `name` of `sessions` with everything in it, when it is still the
// folder `identity` was taken of (its device and inode); a link or another folder
// under the name is left alone. True when it was removed.
bool removeSessionFolder(const platform::files::OpenFolder& sessions, const std::string& name,
                         const struct stat& identity);

}  // namespace receiver
