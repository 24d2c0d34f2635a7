#include "path_resolver.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "confined_thread.h"
#include "membership.h"
#include "platform/unique_fd.h"
#include "rules.h"

namespace sandbox {
namespace {

// The kernel's own limit on links followed in one resolution.
constexpr int kMaxLinks = 40;
// A resolution that keeps meeting links that change under it gives up.
constexpr int kAttempts = 3;

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string parentOf(std::string_view path) {
  const auto at = path.rfind('/');
  return at == 0 ? std::string("/") : std::string(path.substr(0, at));
}

bool sameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Mount points in /proc/self/mountinfo escape blanks, tabs, newlines and backslashes
// as three octal digits.
std::string unescapeMountPoint(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 4, value, 8);
      if (error == std::errc() && end == text.data() + i + 4) {
        result.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

Resolved failed(int error) {
  Resolved result;
  result.outcome = Resolved::Outcome::failed;
  result.error = error;
  return result;
}

Resolved refused() {
  Resolved result;
  result.outcome = Resolved::Outcome::refused;
  result.error = EPERM;
  return result;
}

// What the walk found at `path`; `error` when it cannot be reached.
Resolved named(std::string path, bool exists, mode_t type, int error = 0) {
  Resolved result;
  result.path = std::move(path);
  result.exists = exists;
  result.type = type;
  result.error = error;
  return result;
}

// One resolution: the folder reached so far and the components still to walk.
class Walk {
 public:
  Walk(const PathResolver& resolver, pid_t tid, const ResolveFlags& flags)
      : resolver_(resolver), tid_(tid), flags_(flags) {}

  bool raced() const { return raced_; }

  Resolved run(int dirfd, std::string_view path) {
    if (path.empty()) return failed(ENOENT);
    const bool absolute = path.front() == '/';
    if (absolute && flags_.beneath) return failed(EXDEV);
    if (!absolute || flags_.inRoot) {
      const Resolved start = startFolder(dirfd);
      if (start.outcome != Resolved::Outcome::named || start.error != 0) return start;
      current_ = start.path;
    } else {
      current_ = "/";
    }
    start_ = current_;
    root_ = flags_.inRoot ? current_ : std::string("/");
    if (flags_.noXdev && !mountOf(current_, mount_)) return failed(errno);
    push(absolute ? path.substr(1) : path);
    if (flags_.quick) {
      if (auto byText = quick()) return *byText;
    }
    return walk();
  }

  // The object behind a descriptor or working folder link in /proc.
  Resolved throughMagicLink(const std::string& link) {
    struct stat object {};
    if (::stat(link.c_str(), &object) != 0) return failed(errno);
    const auto text = confined_thread::readLink(link);
    if (!text) return failed(errno);
    // Pipes, sockets, namespaces and anonymous files have no path to decide on.
    if (text->empty() || text->front() != '/') return refused();
    struct stat atPath {};
    if (::lstat(text->c_str(), &atPath) == 0 && sameObject(atPath, object)) {
      return named(*text, true, object.st_mode & S_IFMT);
    }
    constexpr std::string_view kRemoved = " (deleted)";
    if (object.st_nlink == 0 && text->ends_with(kRemoved)) {
      Resolved removed =
          named(text->substr(0, text->size() - kRemoved.size()), true, object.st_mode & S_IFMT);
      removed.through = link;
      removed.device = object.st_dev;
      removed.inode = object.st_ino;
      return removed;
    }
    // Not reachable by its path here (moved meanwhile, or on a mount elsewhere).
    return refused();
  }

 private:
  Resolved startFolder(int dirfd) {
    if (dirfd != AT_FDCWD && dirfd < 0) return failed(EBADF);
    const std::string link = dirfd == AT_FDCWD
                                 ? confined_thread::procEntry(tid_, "cwd")
                                 : confined_thread::procEntry(tid_, "fd/" + std::to_string(dirfd));
    Resolved start = throughMagicLink(link);
    if (start.outcome == Resolved::Outcome::failed && start.error == ENOENT && dirfd != AT_FDCWD) {
      return failed(EBADF);
    }
    if (start.outcome != Resolved::Outcome::named) return start;
    if (start.type != S_IFDIR) return failed(ENOTDIR);
    // A removed folder holds nothing and takes no new name.
    if (!start.through.empty()) return failed(ENOENT);
    return start;
  }

  // The pending components joined to the start as text, when that can stand for the
  // real path: no '..' (which would leave a link's target rather than the link's
  // folder), and a name at the end (a trailing '/' or '.' asks for a folder).
  std::optional<Resolved> quick() const {
    if (flags_.noSymlinks || flags_.noMagicLinks || flags_.beneath || flags_.inRoot ||
        flags_.noXdev) {
      return std::nullopt;
    }
    const std::string& last = pending_.front();
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    std::string path = current_;
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      if (*it == "..") return std::nullopt;
      if (!it->empty() && *it != ".") path = join(path, *it);
    }
    const KnownLinks& links = resolver_.knownLinks();
    struct statx status {};
    Resolved result;
    // Known links on the way are taken by their text too.
    for (int followed = 0;; ++followed) {
      if (followed > kMaxLinks) return std::nullopt;
      if (auto through = links.throughFolder(path)) {
        path = std::move(*through);
        continue;
      }
      if (!lookAt(path, status)) {
        if (errno != ENOENT) return std::nullopt;
        result = named(std::move(path), false, 0);
        break;
      }
      const mode_t type = status.stx_mode & S_IFMT;
      if (type == S_IFLNK && flags_.followFinal) {
        const auto text = links.textOf(path, status);
        if (!text) return std::nullopt;
        path = targetOf(path, *text);
        continue;
      }
      result = named(std::move(path), true, type);
      result.endsOnLink = type == S_IFLNK;
      break;
    }
    result.quick = !flags_.checkQuick;
    return result;
  }

  // The status of what lies at `path`, not following a link there; false with errno
  // (ENOENT: nothing is there). When the quick answer is to be checked, the folder
  // part is opened following no link, so that the text is known to be the real path
  // and a link on the way or any other failure (errno other than ENOENT) leaves the
  // answer to the walk.
  bool lookAt(const std::string& path, struct statx& status) const {
    if (!flags_.checkQuick) {
      return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, KnownLinks::kStatus, &status) ==
             0;
    }
    const platform::UniqueFd folder(
        openFollowingNoLink(parentOf(path), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
      errno = EAGAIN;
      return false;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    return ::statx(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, KnownLinks::kStatus, &status) ==
           0;
  }

  Resolved walk() {
    while (!pending_.empty()) {
      const std::string name = std::move(pending_.back());
      pending_.pop_back();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        if (current_ == root_) continue;
        if (flags_.beneath && current_ == start_) return failed(EXDEV);
        current_ = parentOf(current_);
        if (!sameMount(current_)) return failed(EXDEV);
        continue;
      }
      const bool last = pending_.empty();
      std::string candidate = join(current_, name);
      struct statx status {};
      if (::statx(AT_FDCWD, candidate.c_str(), AT_SYMLINK_NOFOLLOW,
                  KnownLinks::kStatus | STATX_MNT_ID, &status) != 0) {
        const int error = errno;
        if (error == ENOENT && last) return named(std::move(candidate), false, 0);
        return unreachable(std::move(candidate), error);
      }
      const mode_t type = status.stx_mode & S_IFMT;
      if (type == S_IFLNK) {
        if (last && !flags_.followFinal) {
          Resolved link = named(std::move(candidate), true, type);
          link.endsOnLink = true;
          return link;
        }
        if (auto stop = follow(candidate, name, status)) return *stop;
        continue;
      }
      if (flags_.noXdev && status.stx_mnt_id != mount_) return failed(EXDEV);
      if (!last && type != S_IFDIR) return unreachable(std::move(candidate), ENOTDIR);
      current_ = std::move(candidate);
      if (last) return named(current_, true, type);
    }
    return named(current_, true, S_IFDIR);
  }

  // Follows the link at `candidate` (named `name` in the current folder, of `status`);
  // a result when the walk ends there.
  std::optional<Resolved> follow(const std::string& candidate, std::string_view name,
                                 const struct statx& status) {
    if (flags_.noSymlinks) return failed(ELOOP);
    if (++links_ > kMaxLinks) return failed(ELOOP);

    // "/proc/self" and "/proc/thread-self" read in the supervisor would mean the
    // supervisor: they mean the thread's process and the thread.
    if (resolver_.isProcRoot(current_) && (name == "self" || name == "thread-self")) {
      const auto group = confined_thread::threadGroupOf(tid_);
      if (!group) return failed(ESRCH);
      push(name == "self" ? std::to_string(*group)
                          : std::to_string(*group) + "/task/" + std::to_string(tid_));
      return std::nullopt;
    }

    // Below the root of /proc the links are magic: they lead to an object, not to the
    // text they show. The object is taken by that text once the text is seen to name it.
    if (resolver_.isInsideProc(current_) && !resolver_.isProcRoot(current_)) {
      if (flags_.noMagicLinks) return failed(ELOOP);
      if (resolver_.isForeignEntry(candidate)) return refused();
      if (flags_.beneath || flags_.inRoot) return failed(EXDEV);
      Resolved object = throughMagicLink(candidate);
      if (object.outcome != Resolved::Outcome::named || object.error != 0) return object;
      if (!sameMount(object.path)) return failed(EXDEV);
      if (pending_.empty()) return object;
      if (!object.through.empty()) return failed(object.type == S_IFDIR ? ENOENT : ENOTDIR);
      current_ = std::move(object.path);
      return std::nullopt;
    }

    auto text = resolver_.knownLinks().textOf(candidate, status);
    if (!text) {
      text = confined_thread::readLink(candidate);
      if (!text) {
        // No longer a link: the file system changed under the walk.
        raced_ = true;
        return failed(ELOOP);
      }
      if (text->empty()) return failed(ENOENT);
      if (!resolver_.isInsideProc(candidate))
        resolver_.knownLinks().remember(candidate, status, *text);
    }
    std::string_view rest = *text;
    if (rest.front() == '/') {
      if (flags_.beneath) return failed(EXDEV);
      current_ = root_;
      if (!sameMount(current_)) return failed(EXDEV);
      rest.remove_prefix(1);
    }
    push(rest);
    return std::nullopt;
  }

  // Components of a relative path text, to be walked before those already pending.
  // Empty components are kept: one after a name makes that name a folder to enter.
  void push(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
      const auto end = text.find('/', start);
      parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending_.push_back(std::move(*it));
  }

  // A folder on the way cannot be entered: the rest of the path as written.
  Resolved unreachable(std::string path, int error) {
    while (!pending_.empty()) {
      const std::string name = std::move(pending_.back());
      pending_.pop_back();
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        path = parentOf(path);
      } else {
        path = join(path, name);
      }
    }
    return named(std::move(path), false, 0, error);
  }

  static bool mountOf(const std::string& path, std::uint64_t& mount) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0) {
      return false;
    }
    mount = status.stx_mnt_id;
    return true;
  }

  bool sameMount(const std::string& path) const {
    if (!flags_.noXdev) return true;
    std::uint64_t mount = 0;
    return mountOf(path, mount) && mount == mount_;
  }

  const PathResolver& resolver_;
  pid_t tid_;
  ResolveFlags flags_;
  std::string current_;
  std::string start_;
  std::string root_;
  std::vector<std::string> pending_;  // the next component last
  int links_ = 0;
  std::uint64_t mount_ = 0;
  bool raced_ = false;
};

}  // namespace

int openFollowingNoLink(const std::string& path, std::uint64_t flags, std::uint64_t mode) {
  open_how how{};
  how.flags = flags;
  how.mode = mode;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

std::vector<ProcMount> procMounts() {
  // Read with the system's calls: the runner's first stream would first set up the
  // C++ library's locale, which takes longer than the kernel's making of the text.
  std::string text;
  if (const platform::UniqueFd info(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)); info) {
    char chunk[16384];
    for (;;) {
      const ssize_t got = ::read(info.get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
  }
  std::vector<ProcMount> mounts;
  // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ..."
  std::string_view lines = text;
  while (!lines.empty()) {
    const std::size_t lineEnd = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, lineEnd);
    lines.remove_prefix(std::min(lineEnd + 1, lines.size()));
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    while (!rest.empty()) {
      const auto end = rest.find(' ');
      fields.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 1 >= fields.size() || fields[separator + 1] != "proc") continue;
    mounts.push_back({unescapeMountPoint(fields[4]), fields[3] == "/"});
  }
  return mounts;
}

PathResolver::PathResolver(std::vector<ProcMount> mounts, pid_t supervisor, const Rules& rules)
    : mounts_(std::move(mounts)), supervisor_(supervisor), links_(rules) {}

Resolved PathResolver::resolve(pid_t tid, int dirfd, std::string_view path,
                               const ResolveFlags& flags) const {
  for (int attempt = 1;; ++attempt) {
    Walk walk(*this, tid, flags);
    Resolved result = walk.run(dirfd, path);
    if (!walk.raced() || attempt == kAttempts) return result;
  }
}

Resolved PathResolver::resolveDescriptor(pid_t tid, int fd) const {
  if (fd < 0) return failed(EBADF);
  Walk walk(*this, tid, {});
  Resolved object =
      walk.throughMagicLink(confined_thread::procEntry(tid, "fd/" + std::to_string(fd)));
  if (object.outcome == Resolved::Outcome::failed && object.error == ENOENT) return failed(EBADF);
  return object;
}

bool PathResolver::isProcRoot(std::string_view path) const {
  for (const auto& mount : mounts_) {
    if (mount.isRoot && path == mount.path) return true;
  }
  return false;
}

bool PathResolver::isInsideProc(std::string_view path) const {
  for (const auto& mount : mounts_) {
    if (isWithin(path, mount.path)) return true;
  }
  return false;
}

std::optional<PathResolver::ProcEntry> PathResolver::procEntryOf(std::string_view path) const {
  for (const auto& mount : mounts_) {
    if (!mount.isRoot || !isWithin(path, mount.path) || path.size() == mount.path.size()) continue;
    std::string_view entry = path.substr(mount.path == "/" ? 1 : mount.path.size() + 1);
    const std::string_view rest =
        entry.find('/') == std::string_view::npos ? "" : entry.substr(entry.find('/') + 1);
    entry = entry.substr(0, entry.find('/'));
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (error != std::errc() || end != entry.data() + entry.size()) continue;
    return ProcEntry{pid, rest};
  }
  return std::nullopt;
}

bool PathResolver::isSupervisorEntry(std::string_view path) const {
  const auto entry = procEntryOf(path);
  // A thread of the supervisor has an entry of its own, named by its thread id, and is
  // listed among the supervisor's tasks (one look, where its status would take four).
  if (!entry) return false;
  if (entry->pid == supervisor_) return true;
  struct statx status {};
  const std::string task =
      confined_thread::procEntry(supervisor_, "task/" + std::to_string(entry->pid));
  return ::statx(AT_FDCWD, task.c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0;
}

bool PathResolver::isForeignEntry(std::string_view path) const {
  const auto entry = procEntryOf(path);
  return entry && entry->rest != "stat" && !isSandboxProcess(entry->pid);
}

}  // namespace sandbox
