// Finds the real path that a confined thread names: relative to its working folder
// or a descriptor of its own, "/proc/self" meaning the thread's process and not the
// supervisor, every symbolic link followed by its text, and descriptor links in /proc
// taken by the path they show once that path is seen to name the same object.
//
// The walk only computes a path. The supervisor then opens that path itself without
// following any link (openat2 RESOLVE_NO_SYMLINKS), so what it opens is what lies at
// the path it checked, whatever the file system did meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "known_links.h"
#include "rules.h"

namespace sandbox {

// How a procfs is mounted: the root of one, or a bind mount of a folder inside one.
struct ProcMount {
  std::string path;
  bool isRoot;
};

// The procfs mounts of the calling process's mount namespace.
std::vector<ProcMount> procMounts();

// Opens `path` (open(2)'s `flags` and `mode`) following no link anywhere on it
// (openat2 RESOLVE_NO_SYMLINKS: ELOOP when there is one), so that what was resolved
// and decided on is what is opened; -1 with errno.
int openFollowingNoLink(const std::string& path, std::uint64_t flags, std::uint64_t mode = 0);

struct ResolveFlags {
  bool followFinal = true;  // follow a link in the last component
  // openat2's RESOLVE_* restrictions.
  bool noSymlinks = false;
  bool noMagicLinks = false;
  bool beneath = false;
  bool inRoot = false;
  bool noXdev = false;
  // A path that holds no '..' and ends in a name may be taken by its text (one look at
  // its last component instead of one per component): see Resolved::quick.
  bool quick = false;
  // With `quick`: the text is taken only when its folder opens following no link,
  // which makes it the real path (two looks instead of one per component).
  bool checkQuick = false;
};

struct Resolved {
  enum class Outcome {
    named,    // `path` is what the thread names; `error` says whether it can be reached
    failed,   // the path names nothing to decide on: answer `error`
    refused,  // the path cannot be seen as the thread sees it: answer EPERM
  };
  Outcome outcome = Outcome::named;
  int error = 0;
  // When `error` is 0: real, absolute, without "." or "..". When a folder on the way
  // cannot be entered (ENOENT, ENOTDIR, EACCES), the rest follows as written, so that
  // the rules can still be asked.
  std::string path;
  bool exists = false;
  mode_t type = 0;          // S_IFMT bits of what exists at `path`
  bool endsOnLink = false;  // a link in the last component was left unfollowed
  // Taken by its text, unchecked: it is the real path only if opening it follows no
  // link (openat2 RESOLVE_NO_SYMLINKS fails with ELOOP otherwise). A refusal, or any
  // answer not from such an open, asks again without `quick`.
  bool quick = false;
  // A file that is still open but no longer has a name (an O_TMPFILE file, or one
  // removed since): `path` is where it was made, and the object is reached only
  // through this descriptor link, on which it must still be `device` and `inode`.
  std::string through;
  dev_t device = 0;
  ino_t inode = 0;
};

class PathResolver {
 public:
  // Links outside `rules`' write rules are read once while they stay the same.
  PathResolver(std::vector<ProcMount> mounts, pid_t supervisor, const Rules& rules);

  // `path` as thread `tid` would resolve it in an *at call with `dirfd`.
  Resolved resolve(pid_t tid, int dirfd, std::string_view path, const ResolveFlags& flags) const;
  // The object behind descriptor `fd` of thread `tid` itself.
  Resolved resolveDescriptor(pid_t tid, int fd) const;

  // The path lies in the supervisor's own process entry in /proc: opening it would
  // hand the thread the supervisor's memory or descriptors.
  bool isSupervisorEntry(std::string_view path) const;
  // The path lies in the /proc entry of a process outside the sandbox and is not
  // that process's "stat" (which the host watch reads): its environment, command
  // line, memory map, descriptors and the rest are that process's own.
  bool isForeignEntry(std::string_view path) const;

  bool isProcRoot(std::string_view path) const;
  bool isInsideProc(std::string_view path) const;

  const KnownLinks& knownLinks() const { return links_; }

 private:
  struct ProcEntry {
    pid_t pid;
    std::string_view rest;  // what follows "/proc/<pid>/"
  };
  std::optional<ProcEntry> procEntryOf(std::string_view path) const;

  std::vector<ProcMount> mounts_;
  pid_t supervisor_;
  KnownLinks links_;
};

}  // namespace sandbox
