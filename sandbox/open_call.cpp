#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "call_handlers.h"
#include "confined_thread.h"
#include "open_decision.h"
#include "platform/unique_fd.h"

namespace sandbox {
namespace {

// What open and openat take; other bits are ignored by the kernel (openat2 refuses
// them, so they are dropped before the supervisor's own openat2).
constexpr std::uint64_t kOpenFlags = O_ACCMODE | O_CREAT | O_EXCL | O_NOCTTY | O_TRUNC | O_APPEND |
                                     O_NONBLOCK | O_DSYNC | FASYNC | O_DIRECT | O_LARGEFILE |
                                     O_DIRECTORY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC | O_SYNC |
                                     O_PATH | kTmpFile;
// What fcntl F_SETFL sets of an open file's status.
constexpr std::uint64_t kStatusFlags = O_APPEND | FASYNC | O_DIRECT | O_NOATIME | O_NONBLOCK;
// What the kernel keeps of an O_PATH open.
constexpr std::uint64_t kPathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::uint64_t kResolveFlags = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS |
                                        RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_IN_ROOT |
                                        RESOLVE_CACHED;
// The first struct open_how, and the largest the kernel accepts.
constexpr std::uint64_t kOpenHowFirstSize = 24;
constexpr std::uint64_t kOpenHowMaxSize = 4096;

struct OpenRequest {
  int dirfd = AT_FDCWD;
  std::uint64_t pathAddress = 0;
  open_how how{};
  int error = 0;  // the call is malformed: its answer
};

OpenRequest legacyRequest(int dirfd, std::uint64_t path, std::uint64_t flags, std::uint64_t mode) {
  OpenRequest request{dirfd, path, {}, 0};
  flags = (flags & 0xffffffffu & kOpenFlags) | O_LARGEFILE;
  if ((flags & (O_CREAT | kTmpFile)) == 0) mode = 0;
  if (flags & O_PATH) flags &= kPathFlags;
  request.how.flags = flags;
  request.how.mode = mode & 07777;
  return request;
}

// openat2's struct open_how: a larger one is accepted when what this kernel does not
// know of it is zero.
OpenRequest extendedRequest(const Call& call) {
  OpenRequest request{static_cast<int>(call.arguments[0]), call.arguments[1], {}, 0};
  const std::uint64_t size = call.arguments[3];
  if (size < kOpenHowFirstSize) {
    request.error = EINVAL;
    return request;
  }
  if (size > kOpenHowMaxSize) {
    request.error = E2BIG;
    return request;
  }
  std::vector<unsigned char> bytes(size);
  request.error =
      confined_thread::readMemory(call.tid, call.arguments[2], bytes.data(), bytes.size());
  if (request.error != 0) return request;
  std::memcpy(&request.how, bytes.data(), std::min<std::size_t>(size, sizeof request.how));
  for (std::size_t i = sizeof request.how; i < bytes.size(); ++i) {
    if (bytes[i] != 0) request.error = E2BIG;
  }
  if ((request.how.resolve & ~kResolveFlags) != 0 ||
      (request.how.resolve & (RESOLVE_BENEATH | RESOLVE_IN_ROOT)) ==
          (RESOLVE_BENEATH | RESOLVE_IN_ROOT)) {
    request.error = EINVAL;
  }
  return request;
}

OpenRequest requestOf(const Call& call) {
  const auto& a = call.arguments;
  switch (call.number) {
#ifdef SYS_open
    case SYS_open: return legacyRequest(AT_FDCWD, a[0], a[1], a[2]);
#endif
#ifdef SYS_creat
    case SYS_creat: return legacyRequest(AT_FDCWD, a[0], O_CREAT | O_WRONLY | O_TRUNC, a[1]);
#endif
    case SYS_openat: return legacyRequest(static_cast<int>(a[0]), a[1], a[2], a[3]);
    default: return extendedRequest(call);
  }
}

void withoutCreate(open_how& how) {
  how.flags &= ~static_cast<std::uint64_t>(O_CREAT);
  if ((how.flags & kTmpFile) == 0) how.mode = 0;
}

// A file without a name is reached through the thread's descriptor link, and must be
// the object the rules were asked about (ESTALE when the descriptor changed since).
int openRemoved(const Resolved& resolved, const open_how& how) {
  open_how exact = how;
  exact.resolve = 0;
  platform::UniqueFd fd(static_cast<int>(
      ::syscall(SYS_openat2, AT_FDCWD, resolved.through.c_str(), &exact, sizeof exact)));
  if (!fd) return -1;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || status.st_dev != resolved.device ||
      status.st_ino != resolved.inode) {
    errno = ESTALE;
    return -1;
  }
  return fd.release();
}

// Opening these may wait for as long as the program likes: a FIFO for its other end,
// a device for whatever the device waits for.
bool mayWait(const Resolved& resolved, std::uint64_t flags) {
  if (!resolved.exists || (flags & O_NONBLOCK) != 0) return false;
  return resolved.type == S_IFIFO || resolved.type == S_IFCHR || resolved.type == S_IFBLK;
}

// What the open does besides giving a descriptor: a file made or emptied, or a FIFO's
// or device's other side woken. It must be done only for a call that still waits, as
// only then is what was read of the thread's memory what the call was made with.
// Every other open may be done on what was read: its descriptor is handed over only
// while the call waits, and is closed otherwise.
bool changesSomething(const Resolved& resolved, std::uint64_t flags) {
  if ((flags & (O_CREAT | O_TRUNC | kTmpFile)) != 0) return true;
  return resolved.exists && resolved.type != S_IFREG && resolved.type != S_IFDIR;
}

// The userfaultfd device gives what the userfaultfd call, refused, would: memory
// whose reading waits on the program, which would stall the supervisor reading a path.
bool isUserFaultDevice(int fd) {
  static const dev_t device = [] {
    struct stat status {};
    return ::stat("/dev/userfaultfd", &status) == 0 && S_ISCHR(status.st_mode) ? status.st_rdev
                                                                               : dev_t{0};
  }();
  struct stat status {};
  return device != 0 && ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == device;
}

// `fd`, or -1 with EPERM (and `fd` closed) for a device the program may not have.
// Nothing but a device node opens as one, and the program can neither make nor link
// one where it may open it: `type`, found before the open, tells which to look at.
int refuseDevices(int fd, mode_t type) {
  if (fd < 0 || type != S_IFCHR || !isUserFaultDevice(fd)) return fd;
  ::close(fd);
  errno = EPERM;
  return -1;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Opens what `resolved` names as `how` says, a new file with the umask `mask`; -1
// with errno (ESTALE: a file without a name is no longer the one decided on).
int openNamed(const Resolved& resolved, const open_how& how, std::optional<mode_t> mask) {
  const int fd = [&] {
    if (!resolved.through.empty()) return openRemoved(resolved, how);
    if (!mask) return openFollowingNoLink(resolved.path, how.flags, how.mode);
    // Each thread that opens has a umask of its own (it does not share its
    // file-system state with the supervisor's other threads).
    const ScopedUmask umask(*mask);
    return openFollowingNoLink(resolved.path, how.flags, how.mode);
  }();
  return refuseDevices(fd, resolved.type);
}

}  // namespace

bool isOpenCall(int number) {
  switch (number) {
#ifdef SYS_open
    case SYS_open:
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
    case SYS_openat:
    case SYS_openat2: return true;
    default: return false;
  }
}

void answerOpen(const Supervision& supervision, const Call& call) {
  const Listener& listener = supervision.listener;
  OpenRequest request = requestOf(call);
  const confined_thread::PathText path =
      request.error == 0 ? confined_thread::readPath(call.tid, request.pathAddress)
                         : confined_thread::PathText{};
  if (request.error != 0 || path.error != 0) {
    listener.fail(call.id, request.error != 0 ? request.error : path.error);
    return;
  }

  open_how how = request.how;
  const bool closeOnExec = (how.flags & O_CLOEXEC) != 0;
  ResolveFlags flags;
  // O_CREAT with O_EXCL creates the last component itself, never a link's target.
  flags.followFinal =
      (how.flags & O_NOFOLLOW) == 0 && (how.flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
  flags.noSymlinks = how.resolve & RESOLVE_NO_SYMLINKS;
  flags.noMagicLinks = how.resolve & RESOLVE_NO_MAGICLINKS;
  flags.beneath = how.resolve & RESOLVE_BENEATH;
  flags.inRoot = how.resolve & RESOLVE_IN_ROOT;
  flags.noXdev = how.resolve & RESOLVE_NO_XDEV;

  // The supervisor's descriptor must not survive into anything it starts, and a
  // terminal it opens must not become its controlling one.
  how.flags |= O_CLOEXEC | O_NOCTTY;

  // Taken by its text first; by the full walk when that cannot be trusted, and again
  // when a link appears on the walked path before it is opened. An O_PATH open is
  // left to the kernel, which checks no text: its text is checked before it counts.
  flags.quick = true;
  flags.checkQuick = (how.flags & O_PATH) != 0;
  constexpr int kWalks = 3;
  int walks = 0;
  for (;;) {
    const Resolved resolved =
        supervision.resolver.resolve(call.tid, request.dirfd, path.text, flags);
    if (!resolved.quick) ++walks;
    auto walkInstead = [&] {
      flags.quick = false;
      return resolved.quick;
    };
    if (resolved.outcome != Resolved::Outcome::named) {
      listener.fail(call.id, resolved.error);
      return;
    }
    const OpenDecision decision = decideOpen(supervision.rules, how.flags, resolved.path);
    if (!decision.allowed || supervision.resolver.isSupervisorEntry(resolved.path) ||
        supervision.resolver.isForeignEntry(resolved.path)) {
      if (walkInstead()) continue;
      listener.fail(call.id, EPERM);
      return;
    }
    if (resolved.error != 0) {
      listener.fail(call.id, resolved.error);
      return;
    }
    // A descriptor opened with O_PATH cannot be handed over: the kernel's
    // SECCOMP_IOCTL_NOTIF_ADDFD refuses one (EBADF). So the kernel opens it itself,
    // reading the path from the thread's memory again, where another thread may have
    // changed it since: such a descriptor may name a file outside the rules. It gives
    // nothing the rules guard: metadata, which is not confined; every open, name
    // change or link through it comes back here with the object it names; and
    // running it is refused by the kernel's confinement.
    if (how.flags & O_PATH) {
      listener.proceed(call.id);
      return;
    }
    open_how exact = how;
    if (decision.withoutCreate) withoutCreate(exact);
    if (changesSomething(resolved, exact.flags) && !listener.stillWaiting(call.id)) return;

    if (mayWait(resolved, exact.flags)) {
      if (walkInstead()) continue;
      withoutCreate(exact);
      if (!supervision.blocking.start(
              call.id, [resolved, exact] { return openNamed(resolved, exact, {}); }, closeOnExec)) {
        listener.fail(call.id, EAGAIN);
      }
      return;
    }

    // A new file gets the thread's umask, as if it had made the file itself.
    std::optional<mode_t> mask;
    if (resolved.through.empty() && (exact.flags & (O_CREAT | kTmpFile)) != 0) {
      mask = confined_thread::umaskOf(call.tid);
      if (!mask) {
        listener.fail(call.id, ESRCH);
        return;
      }
    }

    // A lease on a regular file (which a process outside may hold on the program's
    // files; the program itself takes none) makes an open that breaks it wait until
    // the lease is given up, for as long as the kernel's lease break time. Tried
    // without waiting first, and waited for off the serving threads.
    const bool leaseMayWait =
        (exact.flags & O_NONBLOCK) == 0 && (!resolved.exists || resolved.type == S_IFREG);
    open_how attempt = exact;
    if (leaseMayWait) attempt.flags |= O_NONBLOCK;
    platform::UniqueFd fd(openNamed(resolved, attempt, mask));
    if (!fd && errno == EWOULDBLOCK && leaseMayWait) {
      if (!supervision.blocking.start(
              call.id, [resolved, exact, mask] { return openNamed(resolved, exact, mask); },
              closeOnExec)) {
        listener.fail(call.id, EAGAIN);
      }
      return;
    }
    if (!fd && errno == ESTALE) {
      listener.fail(call.id, EPERM);
      return;
    }
    // The file's status as the thread asked for it.
    if (fd && leaseMayWait && ::fcntl(fd.get(), F_SETFL, exact.flags & kStatusFlags) != 0) {
      listener.fail(call.id, errno);
      return;
    }
    if (!fd) {
      const int error = errno;
      const bool refused = error == ENOENT && decision.withoutCreate;
      if ((error == ELOOP || refused) && walkInstead()) continue;
      // A link appeared on the walked path: walk it again.
      if (error == ELOOP && !resolved.endsOnLink && walks < kWalks) continue;
      listener.fail(call.id, refused ? EPERM : error);
      return;
    }
    listener.hand(call.id, fd.get(), closeOnExec);
    return;
  }
}

}  // namespace sandbox
