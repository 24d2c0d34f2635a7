// A folder opened once and then acted in by name, through its descriptor: nothing
// done in it follows a symbolic link that stands at a name, so a link planted where a
// folder or a file of the launcher's belongs cannot lead it anywhere else. POSIX
// calls (openat, mkdirat, fstatat, renameat, unlinkat, symlinkat, fdopendir).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/file_manager.h"
#include "platform/unique_fd.h"

namespace platform::files {

class OpenFolder {
 public:
  // The folder at the absolute `path`, walked from "/" one component at a time: each
  // is entered without following a link, and made with mode 0700 exactly (whatever
  // the umask) when it is missing. A link, a file or anything else where a folder
  // belongs is a failure: its description ("<folder>: <system error text>").
  static std::variant<OpenFolder, std::string> create(const std::string& path);

  // The path it was opened by, which holds no link.
  const std::string& path() const { return path_; }

  // As the path operations of file_manager.h, on the entry `name` of this folder.
  ItemType itemType(const std::string& name) const;
  bool moveItem(const std::string& from, const std::string& to) const;
  bool removeItem(const std::string& name) const;
  bool createSymbolicLink(const std::string& name, const std::string& target) const;
  std::optional<std::vector<std::string>> names() const;
  // A new file (mode 0600) made here under a name of its own, then renamed over `name`.
  bool writeAtomically(const std::string& name, std::string_view bytes) const;

  // The folder `name` in this one, entered without following a link; absent (errno
  // set) when it is anything but a folder.
  std::optional<OpenFolder> enter(const std::string& name) const;
  // Makes the folder `name` here, mode 0700 exactly, and enters it; absent (errno set)
  // when something is there already or it cannot be made.
  std::optional<OpenFolder> makeFolder(const std::string& name) const;
  // Removes everything this folder holds, never following a link.
  bool removeContents() const;
  // The descriptor it is open on, for calls relative to it (openat, fstat).
  int descriptor() const noexcept { return fd_.get(); }

 private:
  OpenFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::string path_;
};

}  // namespace platform::files
