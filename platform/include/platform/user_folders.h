// Where the running program and its user's folders are.
// - executablePath: the running executable's real path. macOS: _NSGetExecutablePath
//   into 1024 bytes, then realpath. Linux: readlink("/proc/self/exe") into the same
//   1024-byte limit, then realpath. Absent when the path does not fit or cannot be
//   resolved.
// - homeFolder: the home directory field of the password database entry of the real
//   user id (getpwuid(getuid())); the HOME variable is not consulted. Absent when
//   there is no entry.
// - userCacheFolder: the per-user cache folder. macOS: confstr with
//   _CS_DARWIN_USER_CACHE_DIR. Linux: $XDG_CACHE_HOME when it is set to an absolute
//   path, else the home folder joined with ".cache". Absent unless its length plus the
//   terminating NUL lies between 1 and 1024 bytes.
#pragma once

#include <optional>
#include <string>

namespace platform {

inline constexpr std::size_t kPathBufferBytes = 1024;

std::optional<std::string> executablePath();
std::optional<std::string> homeFolder();
std::optional<std::string> userCacheFolder();

}  // namespace platform
