/*
 * Works on files and folders by path. Creating folders returns a failure message, or an absent
 * value for success; the other calls report failure as false, none or an absent list. Removal and
 * listing hand a folder's entries to the shared code in entries, and writing goes through
 * StagedFile, so the target's name passes from old contents to new in one rename.
 */
#include "platform/file_manager.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "folder_entries.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/unique_fd.h"

namespace platform::files {
namespace {

std::string describe(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// stat follows links, so a link to a folder counts as a folder and createFolders accepts one along
// its path.
bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates one folder with mode 0700 exactly; an existing folder is success.
std::optional<std::string> createFolder(const std::string& path) {
  if (isFolder(path)) return std::nullopt;
  if (::mkdir(path.c_str(), 0700) != 0) {
    const int error = errno;
    // Made by someone else in the meantime, or something other than a folder there.
    if (error == EEXIST) {
      if (isFolder(path)) return std::nullopt;
      return describe(path, ENOTDIR);
    }
    return describe(path, error);
  }
  // mkdir applies the umask; the mode must not depend on it.
  if (::chmod(path.c_str(), 0700) != 0) return describe(path, errno);
  return std::nullopt;
}

}  // namespace

// lstat looks at the item itself, so a dangling link is still a symbolicLink; a failed look gives
// none.
ItemType itemType(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return ItemType::none;
  if (S_ISREG(status.st_mode)) return ItemType::regular;
  if (S_ISDIR(status.st_mode)) return ItemType::folder;
  if (S_ISLNK(status.st_mode)) return ItemType::symbolicLink;
  return ItemType::other;
}

// Makes one prefix after another and stops at the first failure, leaving the folders already made.
// For "/a//b/" it makes /a, then /a/b; the empty pieces fail the end > start test and are skipped.
std::optional<std::string> createFolders(const std::string& path) {
  if (path.empty()) return describe(path, ENOENT);
  std::string prefix = path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      prefix = paths::join(prefix, std::string_view(path).substr(start, end - start));
      if (auto failure = createFolder(prefix)) return failure;
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool moveItem(const std::string& from, const std::string& to) {
  struct stat status {};
  // rename could replace what is at the target, so an item found there, even a dangling link,
  // refuses the move.
  if (::lstat(to.c_str(), &status) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeItem(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) return ::unlink(path.c_str()) == 0;
  // O_NOFOLLOW makes the open fail if a link has taken the folder's place since lstat.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  const bool contentsGone = entries::removeContents(std::move(fd));
  // rmdir runs even when some contents could not be removed; success needs both.
  return ::rmdir(path.c_str()) == 0 && contentsGone;
}

bool createSymbolicLink(const std::string& path, const std::string& target) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

std::optional<std::vector<std::string>> folderNames(const std::string& path) {
  const entries::Listing folder(::opendir(path.c_str()));
  if (!folder) return std::nullopt;
  return entries::namesIn(folder.get());
}

bool writeAtomically(const std::string& path, std::string_view bytes) {
  // Beside the target, so the rename stays in one folder; mkostemp replaces the Xs in this string.
  std::string temporary = path + ".XXXXXX";
  UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return false;
  StagedFile staged(std::move(temporary), path, std::move(file));
  return staged.write(bytes) == 0 && staged.moveIntoPlace() == 0;
}

}  // namespace platform::files
