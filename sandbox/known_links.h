// The texts of symbolic links the resolver has read, kept for links that the program
// cannot change (outside every write rule: it can neither make, remove nor rename
// anything there) and told again only while the link found at the path is the same
// one (device, inode and change time, which a new link or any change to one sets
// anew), so that a link changed by anyone since is read again. One C library path
// reaches its file through "/lib" -> "usr/lib" dozens of times in a start-up.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rules.h"

namespace sandbox {

class KnownLinks {
 public:
  explicit KnownLinks(const Rules& rules) : rules_(rules) {}
  KnownLinks(const KnownLinks&) = delete;
  KnownLinks& operator=(const KnownLinks&) = delete;

  // The statx fields that tell a link from another.
  static constexpr unsigned kStatus = STATX_TYPE | STATX_INO | STATX_CTIME;

  // The text of the link at the real path `path`, whose status (kStatus, not
  // followed) is `status`.
  std::optional<std::string> textOf(const std::string& path, const struct statx& status) const;
  void remember(const std::string& path, const struct statx& status, const std::string& text) const;

  // `path` with its first folder that is a known link, still the same, replaced by
  // the link's target; absent when none is.
  std::optional<std::string> throughFolder(const std::string& path) const;

 private:
  struct Link {
    dev_t device;
    ino_t inode;
    statx_timestamp changed;
    std::string text;
  };
  // Few links lie on the paths a program opens; these are forgotten all at once.
  static constexpr std::size_t kMaximum = 256;

  static bool same(const Link& link, const struct statx& status);

  const Rules& rules_;
  mutable std::shared_mutex mutex_;
  mutable std::unordered_map<std::string, Link> links_;
};

// The path the link at real path `link` names by `text` (which holds no ".."), as
// text: absolute, without "." or empty components.
std::string targetOf(std::string_view link, std::string_view text);

}  // namespace sandbox
