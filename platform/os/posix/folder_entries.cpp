/*
 * Lists and deletes a folder's entries through open descriptors. removeContents goes through the
 * names and calls removeEntry for each, which opens a subfolder and hands it back to
 * removeContents. The recursion is as deep as the tree and keeps a descriptor open at each level.
 */
#include "folder_entries.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform::files::entries {

std::optional<std::vector<std::string>> namesIn(DIR* folder) {
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error and leaves errno alone at the end, so
    // errno must be zero before each call.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (errno != 0) return std::nullopt;
  return names;
}

bool removeContents(UniqueFd fd) {
  const Listing folder(::fdopendir(fd.get()));
  if (!folder) return false;
  // The listing closes the descriptor now.
  fd.release();
  // All names are read before the first removal, so deleting does not disturb the listing.
  auto names = namesIn(folder.get());
  if (!names) return false;
  bool removedAll = true;
  for (const auto& name : *names) {
    if (!removeEntry(::dirfd(folder.get()), name)) removedAll = removedAll && errno == ENOENT;
  }
  return removedAll;
}

bool removeEntry(int at, const std::string& name) {
  // Most entries are files: one unlinkat, with a look only when it fails.
  if (::unlinkat(at, name.c_str(), 0) == 0) return true;
  // Kept because fstatat may overwrite errno, and removeContents looks there for ENOENT, an entry
  // already gone.
  const int error = errno;
  struct stat status {};
  if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    errno = error;
    return false;
  }
  UniqueFd child(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const bool contentsGone = child && removeContents(std::move(child));
  return ::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 && contentsGone;
}

}  // namespace platform::files::entries
