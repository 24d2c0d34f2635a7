// Path strings, as the system composes and takes them apart, and the resolution of
// symbolic links in them. The string operations are portable and touch no file; the
// two resolutions read the file system with POSIX calls (lstat, readlink, realpath),
// the same on macOS and Linux.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::paths {

// `left` and `right` joined with exactly one separator; a separator at the end of
// `left` is not doubled. An empty `left` gives `right`.
std::string join(std::string_view left, std::string_view right);

// The path less its last component. Separators at the end are ignored: "/a/b/" and
// "/a/b" give "/a"; "/a" and "/" give "/"; a one-component relative path gives "".
std::string deletingLastComponent(std::string_view path);

// The last component: "/a/b/" gives "b"; "/" gives "/"; "" gives "".
std::string lastComponent(std::string_view path);

// The text after the last "." of the last component; "" when it has no ".".
std::string extension(std::string_view path);

// An absolute path with every symbolic link in it resolved and "." and ".."
// components taken out. A component that does not exist (or cannot be examined) is
// taken as written, so a folder that is yet to be created can be named. A relative
// path, and a path whose links loop, come back unchanged.
std::string resolvingSymlinks(std::string_view path);

// realpath(3) of an existing path, as into a 1024-byte buffer: absent when the path
// does not exist, cannot be resolved, or its real path does not fit.
std::optional<std::string> realPath(const std::string& path);

// The names that begin with `prefix` and end with `suffix`, compared
// case-sensitively, in their given order.
std::vector<std::string> namesMatching(const std::vector<std::string>& names,
                                       std::string_view prefix, std::string_view suffix);

// Sorts in ascending plain byte order: character by character, digits as characters.
void sortByBytes(std::vector<std::string>& names);

}  // namespace platform::paths
