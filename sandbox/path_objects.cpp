#include "path_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "path_resolver.h"
#include "platform/sandbox_profile.h"

namespace sandbox {

template <typename Open>
platform::UniqueFd PathObjects::withRoom(Open open) {
  platform::UniqueFd found(open());
  // What is kept must never cost an answer: with the descriptor table full (a caller's
  // low limit), it is let go of and the open tried again.
  if (!found && (errno == EMFILE || errno == ENFILE) && !objects_.empty()) {
    clear();
    found = platform::UniqueFd(open());
  }
  return found;
}

int PathObjects::keep(const std::string& path, platform::UniqueFd found) {
  int index = -1;
  if (found) {
    objects_.push_back(std::move(found));
    index = static_cast<int>(objects_.size() - 1);
  }
  byPath_[path] = index;
  return index;
}

std::optional<std::string> PathObjects::realPath(const std::string& path) {
  // A path written as the kernel would spell it, walked without meeting a link, is
  // its own real path: one open that follows none tells, where most of a profile's
  // paths hold no link. Otherwise the kernel walks the path once and tells where it
  // led, where realpath reads each component as a link.
  if (platform::sandbox_profile::isPlainAbsolute(path)) {
    platform::UniqueFd plain =
        withRoom([&] { return openFollowingNoLink(path, O_PATH | O_CLOEXEC); });
    if (plain) {
      keep(path, std::move(plain));
      return path;
    }
    if (errno != ELOOP) {
      keep(path, {});
      return std::nullopt;
    }
  }
  platform::UniqueFd found = withRoom([&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); });
  if (!found) {
    keep(path, {});
    return std::nullopt;
  }
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(found.get());
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  std::optional<std::string> real;
  if (length > 0 && length < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
    real = std::string(buffer, static_cast<std::size_t>(length));
  } else if (::realpath(path.c_str(), buffer) != nullptr) {
    real = std::string(buffer);
  }
  const int index = keep(path, std::move(found));
  if (real) byPath_.emplace(*real, index);
  return real;
}

int PathObjects::object(const std::string& path) {
  auto known = byPath_.find(path);
  if (known == byPath_.end()) {
    keep(path, withRoom([&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); }));
    known = byPath_.find(path);
  }
  return known->second < 0 ? -1 : objects_[static_cast<std::size_t>(known->second)].get();
}

void PathObjects::clear() {
  byPath_.clear();
  objects_.clear();
}

}  // namespace sandbox
