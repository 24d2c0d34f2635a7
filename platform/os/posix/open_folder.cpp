/*
 * Works on a folder through an open descriptor and resolves names relative to it, so a handle
 * keeps reaching the same folder even if its path is later renamed or replaced. A handle comes
 * from create, which walks down from the root and makes missing folders, or from enter and
 * makeFolder, which step down from a handle already held. Failures come back as false, an empty
 * optional or, from create, a text with the path and the system's error.
 */
#include "platform/open_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "folder_entries.h"
#include "platform/paths.h"
#include "platform/staged_file.h"

namespace platform::files {
namespace {

// O_NOFOLLOW refuses a link in the last component of a path alone, so folders are opened one
// component at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string describe(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The folder `name` in the folder open at `at`, made when missing.
UniqueFd enterOrMake(int at, const std::string& name) {
  UniqueFd folder(::openat(at, name.c_str(), kFolderFlags));
  // Anything but a missing entry ends here: a file or a link under this name fails with another
  // error and stays untouched. The caller reads errno for the reason.
  if (folder || errno != ENOENT) return folder;
  const bool made = ::mkdirat(at, name.c_str(), 0700) == 0;
  // Made by another process meanwhile: a folder that exists already.
  if (!made && errno != EEXIST) return {};
  folder.reset(::openat(at, name.c_str(), kFolderFlags));
  // mkdirat applies the umask; the mode must not depend on it.
  if (folder && made && ::fchmod(folder.get(), 0700) != 0) return {};
  return folder;
}

// A name for a temporary file beside `name` that no one guesses.
std::string temporaryName(const std::string& name) {
  // Eight random bytes become 16 hex digits, high half first: 0xa3 adds "a3", so "list" becomes
  // ".list." and the digits. An empty result tells the caller that no random bytes were to be had.
  std::uint8_t bytes[8];
  if (::getentropy(bytes, sizeof bytes) != 0) return {};
  std::string text = "." + name + ".";
  for (const auto byte : bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xf]);
  }
  return text;
}

}  // namespace

std::variant<OpenFolder, std::string> OpenFolder::create(const std::string& path) {
  if (path.empty() || path.front() != '/') return describe(path, ENOENT);
  UniqueFd current(::open("/", kFolderFlags));
  if (!current) return describe("/", errno);
  std::string walked = "/";
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Repeated and trailing slashes give empty components, which are skipped: "/a//b/" enters "a",
    // then "b".
    if (end > start) {
      const std::string name = path.substr(start, end - start);
      walked = paths::join(walked, name);
      UniqueFd next = enterOrMake(current.get(), name);
      if (!next) return describe(walked, errno);
      current = std::move(next);
    }
    start = end + 1;
  }
  return OpenFolder(std::move(current), walked);
}

ItemType OpenFolder::itemType(const std::string& name) const {
  struct stat status {};
  if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return ItemType::none;
  if (S_ISREG(status.st_mode)) return ItemType::regular;
  if (S_ISDIR(status.st_mode)) return ItemType::folder;
  if (S_ISLNK(status.st_mode)) return ItemType::symbolicLink;
  return ItemType::other;
}

bool OpenFolder::moveItem(const std::string& from, const std::string& to) const {
  // renameat would replace an existing file without a word, so a taken name is refused first.
  if (itemType(to) != ItemType::none) return false;
  return ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
}

bool OpenFolder::removeItem(const std::string& name) const {
  return entries::removeEntry(fd_.get(), name);
}

bool OpenFolder::createSymbolicLink(const std::string& name, const std::string& target) const {
  return ::symlinkat(target.c_str(), fd_.get(), name.c_str()) == 0;
}

std::optional<std::vector<std::string>> OpenFolder::names() const {
  // A descriptor of its own: the listing's position is not shared with this one.
  UniqueFd listed(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) return std::nullopt;
  // Until fdopendir succeeds the descriptor still belongs to `listed`, which closes it on failure.
  const entries::Listing folder(::fdopendir(listed.get()));
  if (!folder) return std::nullopt;
  // The listing closes the descriptor now.
  listed.release();
  return entries::namesIn(folder.get());
}

bool OpenFolder::writeAtomically(const std::string& name, std::string_view bytes) const {
  std::string temporary = temporaryName(name);
  if (temporary.empty()) return false;
  // The temporary file lies in the same folder, so the rename replaces `name` in one step. If
  // writing or renaming fails, the old file stays and the temporary one is removed.
  StagedFile staged(fd_.get(), std::move(temporary), name);
  return staged.write(bytes) == 0 && staged.moveIntoPlace() == 0;
}

std::optional<OpenFolder> OpenFolder::enter(const std::string& name) const {
  UniqueFd folder(::openat(fd_.get(), name.c_str(), kFolderFlags));
  if (!folder) return std::nullopt;
  return OpenFolder(std::move(folder), paths::join(path_, name));
}

std::optional<OpenFolder> OpenFolder::makeFolder(const std::string& name) const {
  // Unlike create, this fails when the name is already taken.
  if (::mkdirat(fd_.get(), name.c_str(), 0700) != 0) return std::nullopt;
  std::optional<OpenFolder> made = enter(name);
  // mkdirat applies the umask; the mode must not depend on it.
  if (made && ::fchmod(made->descriptor(), 0700) != 0) return std::nullopt;
  return made;
}

bool OpenFolder::removeContents() const {
  // The removal takes over the descriptor it is given, so it gets a new one and fd_ stays open.
  UniqueFd listed(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return listed && entries::removeContents(std::move(listed));
}

}  // namespace platform::files
