/*
 * Ties a session directory to the lifetime of an object: the constructor makes it inside the
 * sessions folder, and remove() or the destructor deletes it. Deletion goes by identity rather
 * than by name: the device and inode of the held handle must match what the name leads to at that
 * moment. The stale-session sweep uses the same check with an identity it took itself.
 */
#include "receiver/session_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/paths.h"
#include "receiver/control_error.h"

namespace receiver {

SessionFolder::SessionFolder(platform::files::OpenFolder sessions, const std::string& name)
    : sessions_(std::move(sessions)),
      name_(name),
      path_(platform::paths::join(sessions_.path(), name)) {
  // Checked before anything is created: "..", or a name with a slash such as "a/b", could lead
  // outside the sessions folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    throw ControlError(ControlErrorKind::folder, "not a session directory name: " + name);
  }
  folder_ = sessions_.makeFolder(name);
  if (!folder_) {
    // Saved first, since building the message below may change errno.
    const int error = errno;
    throw ControlError(
        error == EEXIST ? ControlErrorKind::sessionExists : ControlErrorKind::folder,
        "cannot create the session directory " + path_ + ": " + std::strerror(error));
  }
}

// A moved-from optional stays engaged, so the exchange empties it; otherwise the source's
// destructor would also try to remove the directory.
SessionFolder::SessionFolder(SessionFolder&& other) noexcept
    : sessions_(std::move(other.sessions_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      folder_(std::exchange(other.folder_, std::nullopt)) {}

SessionFolder::~SessionFolder() { remove(); }

bool SessionFolder::remove() noexcept {
  if (!folder_) return true;
  struct stat identity {};
  // On this failure the handle is kept, so a later call or the destructor tries again.
  if (::fstat(folder_->descriptor(), &identity) != 0) return false;
  const bool removed = removeSessionFolder(sessions_, name_, identity);
  // Gone either way: what stands under the name now is not the host's folder.
  folder_.reset();
  return removed;
}

bool removeSessionFolder(const platform::files::OpenFolder& sessions, const std::string& name,
                         const struct stat& identity) {
  const std::optional<platform::files::OpenFolder> folder = sessions.enter(name);
  struct stat found {};
  if (!folder || ::fstat(folder->descriptor(), &found) != 0 || found.st_dev != identity.st_dev ||
      found.st_ino != identity.st_ino) {
    return false;
  }
  // Works through the handle just checked, so renaming the directory meanwhile does not redirect
  // it. The directory's own removal is tried even if this fails.
  const bool emptied = folder->removeContents();
  // AT_REMOVEDIR removes neither a link nor a folder with something in it, whatever
  // has been swapped in meanwhile.
  return ::unlinkat(sessions.descriptor(), name.c_str(), AT_REMOVEDIR) == 0 && emptied;
}

}  // namespace receiver
