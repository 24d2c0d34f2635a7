/*
 * Finds the running program, the user's home and the user's cache folder from /proc, the password
 * database and the environment. Each lookup gives an absent value on failure; the executable and
 * cache paths must also fit kPathBufferBytes with their terminating NUL.
 */
#include "platform/user_folders.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/paths.h"

namespace platform {

std::optional<std::string> executablePath() {
  char link[kPathBufferBytes];
  ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
  // A path that fills the buffer may have been cut short: it does not fit.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) return std::nullopt;
  // readlink writes no terminator; the check above left room for one.
  link[length] = '\0';
  char resolved[PATH_MAX];
  if (::realpath(link, resolved) == nullptr) return std::nullopt;
  std::string path(resolved);
  if (path.size() + 1 > kPathBufferBytes) return std::nullopt;
  return path;
}

std::optional<std::string> homeFolder() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry's strings did not fit, so the buffer doubles, say from 16384 to 32768,
  // until they do.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  // pw_dir points into the local buffer, so the text is copied out before that goes away.
  return std::string(found->pw_dir);
}

std::optional<std::string> userCacheFolder() {
  std::string folder;
  const char* xdg = ::getenv("XDG_CACHE_HOME");
  // An unset, empty or relative value falls back to .cache in the home folder.
  if (xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else {
    auto home = homeFolder();
    if (!home) return std::nullopt;
    folder = paths::join(*home, ".cache");
  }
  const std::size_t needed = folder.size() + 1;  // with the terminating NUL
  if (needed < 1 || needed > kPathBufferBytes) return std::nullopt;
  return folder;
}

}  // namespace platform
