/*
 * Caches link texts so that a path can be resolved without reading the link again. remember()
 * stores a text with the link's device, inode and change time; textOf() and throughFolder() hand
 * it out only if a status still matches these. Lookups share mutex_, while storing holds it
 * exclusively.
 */
#include "known_links.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <mutex>

namespace sandbox {

bool KnownLinks::same(const Link& link, const struct statx& status) {
  return (status.stx_mode & S_IFMT) == S_IFLNK &&
         makedev(status.stx_dev_major, status.stx_dev_minor) == link.device &&
         status.stx_ino == link.inode && status.stx_ctime.tv_sec == link.changed.tv_sec &&
         status.stx_ctime.tv_nsec == link.changed.tv_nsec;
}

std::optional<std::string> KnownLinks::textOf(const std::string& path,
                                              const struct statx& status) const {
  const std::shared_lock lock(mutex_);
  const auto it = links_.find(path);
  if (it == links_.end() || !same(it->second, status)) return std::nullopt;
  return it->second.text;
}

void KnownLinks::remember(const std::string& path, const struct statx& status,
                          const std::string& text) const {
  // statx may leave fields unfilled, and a link stored without all of them could not be recognised
  // later.
  if ((status.stx_mask & kStatus) != kStatus || rules_.mayWrite(path)) return;
  // Taken as text only when its target can be told without walking it.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('/', start), text.size());
    if (text.substr(start, end - start) == "..") return;
    start = end + 1;
  }
  const std::unique_lock lock(mutex_);
  if (links_.size() >= kMaximum) links_.clear();
  links_[path] = {makedev(status.stx_dev_major, status.stx_dev_minor),
                  static_cast<ino_t>(status.stx_ino), status.stx_ctime, text};
}

std::optional<std::string> KnownLinks::throughFolder(const std::string& path) const {
  {
    const std::shared_lock lock(mutex_);
    if (links_.empty()) return std::nullopt;
  }
  // Starts past the leading slash and leaves out the last component: for /lib/a/b it tries /lib,
  // then /lib/a.
  for (auto end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    // Copied out, so that statx runs without the lock held.
    std::optional<Link> link;
    {
      const std::shared_lock lock(mutex_);
      if (const auto it = links_.find(folder); it != links_.end()) link = it->second;
    }
    if (!link) continue;
    struct statx status {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, kStatus, &status) != 0 ||
        !same(*link, status)) {
      // Once a link has changed, the deeper folders may lie elsewhere, so the search ends here.
      return std::nullopt;
    }
    return targetOf(folder, link->text) + path.substr(end);
  }
  return std::nullopt;
}

std::string targetOf(std::string_view link, std::string_view text) {
  std::string target;
  if (text.empty() || text.front() != '/') {
    // A relative text starts from the link's folder: for usr/lib at /lib that prefix is empty, and
    // the loop builds /usr/lib.
    const auto at = link.rfind('/');
    target = std::string(link.substr(0, at));
  }
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") target.append("/").append(part);
    start = end + 1;
  }
  return target.empty() ? std::string("/") : target;
}

}  // namespace sandbox
