// The file and folder operations the launcher relies on, with the outcomes it relies
// on. macOS: NSFileManager and NSString's atomic write. Both systems here: POSIX
// calls (mkdir, chmod, lstat, rename, unlink, rmdir, symlink, opendir, mkstemp).
// No operation follows a symbolic link that stands at the path it is given, except
// folder creation and listing, which accept a link to a folder as that folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

enum class ItemType { none, regular, folder, symbolicLink, other };

// The type of the item itself at `path` (a link is not followed); none when nothing
// is there or it cannot be examined.
ItemType itemType(const std::string& path);

// Creates `path` with every missing folder above it. Each folder created gets mode
// 0700 exactly, whatever the umask; a folder that exists already is left unchanged
// and counts as success. Absent on success, else a description of the failure
// ("<folder>: <system error text>").
std::optional<std::string> createFolders(const std::string& path);

// Renames `from` to `to`; fails when something stands at `to` already.
bool moveItem(const std::string& from, const std::string& to);

// Removes a file, a link (never its target) or a folder with all its contents. True
// when everything went; otherwise as much as could be removed is gone.
bool removeItem(const std::string& path);

// Creates a symbolic link at `path` storing exactly `target`, which need not exist.
bool createSymbolicLink(const std::string& path, const std::string& target);

// The names of the folder's entries, without "." and "..", in no defined order;
// absent when the folder cannot be read.
std::optional<std::vector<std::string>> folderNames(const std::string& path);

// Writes `bytes` to a new file beside `path` (mode 0600), then renames it over
// `path`: a reader sees the earlier file or the new one whole, never a part. On
// failure the temporary file is removed and an earlier file at `path` stays as it was.
bool writeAtomically(const std::string& path, std::string_view bytes);

}  // namespace platform::files
