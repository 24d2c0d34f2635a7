// Changing a file's metadata (mode, owner, times, extended attributes) is decided
// like writing it: by its real path for the path forms, and for the descriptor forms
// by the path of the descriptor's file; EPERM outside the write rules. The kernel's
// confinement does not cover these changes, so the supervisor carries each one out
// itself, on the object it checked: the path in the thread's memory, and the file
// behind the descriptor number, could both change before the kernel read them again.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "call_handlers.h"
#include "confined_thread.h"
#include "platform/unique_fd.h"

// Newer than the installed headers; the same numbers on every architecture.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#endif
#ifndef SYS_removexattrat
#define SYS_removexattrat 466
#endif

namespace sandbox {
namespace {

enum class Change : std::uint8_t { mode, owner, times, setAttribute, removeAttribute };
// How a call gives the new times.
enum class Times : std::uint8_t { none, utimbuf, timevals, timespecs };

constexpr int kNone = -1;

// Where a call's operands are, by argument index (kNone: it has none of them).
struct Shape {
  int number;
  int dirfd;  // the folder descriptor; with no path, the descriptor changed
  int path;   // kNone: a descriptor form
  int flags;  // AT_* flags; kNone: `follow` says
  int value;  // mode, owner (and group after it), times, or the attribute's name
  Change change;
  bool follow;
  Times times = Times::none;
  bool attributeArgs = false;  // setxattrat: value, size and flags in a struct
};

// clang-format off
const Shape kShapes[] = {
#ifdef SYS_chmod
    {SYS_chmod, kNone, 0, kNone, 1, Change::mode, true},
#endif
    {SYS_fchmodat, 0, 1, kNone, 2, Change::mode, true},
    {SYS_fchmodat2, 0, 1, 3, 2, Change::mode, true},
    {SYS_fchmod, 0, kNone, kNone, 1, Change::mode, true},
#ifdef SYS_chown
    {SYS_chown, kNone, 0, kNone, 1, Change::owner, true},
    {SYS_lchown, kNone, 0, kNone, 1, Change::owner, false},
#endif
    {SYS_fchownat, 0, 1, 4, 2, Change::owner, true},
    {SYS_fchown, 0, kNone, kNone, 1, Change::owner, true},
#ifdef SYS_utime
    {SYS_utime, kNone, 0, kNone, 1, Change::times, true, Times::utimbuf},
    {SYS_utimes, kNone, 0, kNone, 1, Change::times, true, Times::timevals},
    {SYS_futimesat, 0, 1, kNone, 2, Change::times, true, Times::timevals},
#endif
    {SYS_utimensat, 0, 1, 3, 2, Change::times, true, Times::timespecs},
    {SYS_setxattr, kNone, 0, kNone, 1, Change::setAttribute, true},
    {SYS_lsetxattr, kNone, 0, kNone, 1, Change::setAttribute, false},
    {SYS_fsetxattr, 0, kNone, kNone, 1, Change::setAttribute, true},
    {SYS_setxattrat, 0, 1, 2, 3, Change::setAttribute, true, Times::none, true},
    {SYS_removexattr, kNone, 0, kNone, 1, Change::removeAttribute, true},
    {SYS_lremovexattr, kNone, 0, kNone, 1, Change::removeAttribute, false},
    {SYS_fremovexattr, 0, kNone, kNone, 1, Change::removeAttribute, true},
    {SYS_removexattrat, 0, 1, 2, 3, Change::removeAttribute, true},
};
// clang-format on

const Shape* shapeOf(int number) {
  for (const auto& shape : kShapes) {
    if (shape.number == number) return &shape;
  }
  return nullptr;
}

std::uint64_t argument(const Call& call, int index) {
  return call.arguments[static_cast<std::size_t>(index)];
}

// The change itself, as read from the thread's memory.
struct Request {
  std::optional<std::array<timespec, 2>> times;  // absent: both now
  std::string name;
  std::vector<char> value;
  int attributeFlags = 0;
};

// 0, or the call's answer.
int readTimes(const Call& call, const Shape& shape, Request& request) {
  const std::uint64_t address = argument(call, shape.value);
  if (address == 0) return 0;
  std::array<timespec, 2> times{};
  if (shape.times == Times::utimbuf) {
    utimbuf given{};
    if (const int error = confined_thread::readMemory(call.tid, address, &given, sizeof given))
      return error;
    times = {timespec{given.actime, 0}, timespec{given.modtime, 0}};
  } else if (shape.times == Times::timevals) {
    std::array<timeval, 2> given{};
    if (const int error = confined_thread::readMemory(call.tid, address, &given, sizeof given))
      return error;
    for (std::size_t i = 0; i < 2; ++i) {
      if (given[i].tv_usec < 0 || given[i].tv_usec >= 1000000) return EINVAL;
      times[i] = {given[i].tv_sec, given[i].tv_usec * 1000};
    }
  } else if (const int error =
                 confined_thread::readMemory(call.tid, address, times.data(), sizeof times)) {
    return error;
  }
  request.times = times;
  return 0;
}

// 0, or the call's answer.
int readAttribute(const Call& call, const Shape& shape, Request& request) {
  const confined_thread::PathText name =
      confined_thread::readPath(call.tid, argument(call, shape.value));
  if (name.error != 0) return name.error == ENAMETOOLONG ? ERANGE : name.error;
  if (name.text.empty() || name.text.size() > XATTR_NAME_MAX) return ERANGE;
  request.name = name.text;
  if (shape.change == Change::removeAttribute) return 0;
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  if (!shape.attributeArgs) {
    address = argument(call, shape.value + 1);
    size = argument(call, shape.value + 2);
    request.attributeFlags = static_cast<int>(argument(call, shape.value + 3));
  } else {
    // struct xattr_args: the value's address, its size and the flags.
    struct {
      std::uint64_t value;
      std::uint32_t size;
      std::uint32_t flags;
    } given{};
    if (argument(call, 5) != sizeof given) return argument(call, 5) < sizeof given ? EINVAL : E2BIG;
    if (const int error =
            confined_thread::readMemory(call.tid, argument(call, 4), &given, sizeof given))
      return error;
    address = given.value;
    size = given.size;
    request.attributeFlags = static_cast<int>(given.flags);
  }
  if (size > XATTR_SIZE_MAX) return E2BIG;
  request.value.resize(size);
  if (size == 0) return 0;
  return confined_thread::readMemory(call.tid, address, request.value.data(), size);
}

// The object a call changes, opened by the supervisor, and whether it is a link.
struct Target {
  platform::UniqueFd fd;
  bool link = false;
  int error = 0;  // the call's answer when there is no object
};

Target failedTarget(int error) { return {{}, false, error}; }

// The file behind the thread's descriptor, when the write rules cover it.
Target descriptorTarget(const Supervision& supervision, const Call& call, int fd) {
  Target target;
  target.fd = confined_thread::takeDescriptor(call.tid, fd, target.error);
  if (!target.fd) return failedTarget(target.error == ENOENT ? EBADF : target.error);
  // Decided on the supervisor's own copy: it is the file that will be changed.
  const Resolved resolved = supervision.resolver.resolveDescriptor(::getpid(), target.fd.get());
  if (resolved.outcome == Resolved::Outcome::failed) return failedTarget(resolved.error);
  if (resolved.outcome != Resolved::Outcome::named || !supervision.rules.mayWrite(resolved.path))
    return failedTarget(EPERM);
  target.link = resolved.type == S_IFLNK;
  return target;
}

// The object at the path, when the write rules cover it, opened without following a
// link: what is changed is what was checked.
Target pathTarget(const Supervision& supervision, const Call& call, int dirfd,
                  const std::string& path, bool follow) {
  ResolveFlags flags;
  flags.followFinal = follow;
  flags.quick = true;
  flags.checkQuick = true;
  const Resolved resolved = supervision.resolver.resolve(call.tid, dirfd, path, flags);
  if (resolved.outcome == Resolved::Outcome::failed) return failedTarget(resolved.error);
  if (resolved.outcome != Resolved::Outcome::named || !supervision.rules.mayWrite(resolved.path))
    return failedTarget(EPERM);
  if (resolved.error != 0) return failedTarget(resolved.error);
  // A file without a name is changed through its descriptor form.
  if (!resolved.through.empty()) return failedTarget(EPERM);
  Target target;
  target.fd.reset(openFollowingNoLink(resolved.path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!target.fd) return failedTarget(errno == ELOOP ? EPERM : errno);
  struct stat status {};
  if (::fstat(target.fd.get(), &status) != 0) return failedTarget(errno);
  target.link = S_ISLNK(status.st_mode);
  return target;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Carries the change out on `target`; 0, or the errno.
int apply(const Shape& shape, const Call& call, const Request& request, const Target& target) {
  const int fd = target.fd.get();
  int rc = 0;
  switch (shape.change) {
    case Change::mode:
      // The kernel changes no link's mode.
      if (target.link) return EOPNOTSUPP;
      rc = ::chmod(descriptorPath(fd).c_str(), static_cast<mode_t>(argument(call, shape.value)));
      break;
    case Change::owner:
      rc = ::fchownat(fd, "", static_cast<uid_t>(argument(call, shape.value)),
                      static_cast<gid_t>(argument(call, shape.value + 1)), AT_EMPTY_PATH);
      break;
    case Change::times:
      rc = ::utimensat(fd, "", request.times ? request.times->data() : nullptr, AT_EMPTY_PATH);
      break;
    case Change::setAttribute:
      // Without capabilities no attribute may be set on a link.
      if (target.link) return EPERM;
      rc = ::setxattr(descriptorPath(fd).c_str(), request.name.c_str(), request.value.data(),
                      request.value.size(), request.attributeFlags);
      break;
    case Change::removeAttribute:
      if (target.link) return EPERM;
      rc = ::removexattr(descriptorPath(fd).c_str(), request.name.c_str());
      break;
  }
  return rc == 0 ? 0 : errno;
}

}  // namespace

bool isMetadataCall(int number) { return shapeOf(number) != nullptr; }

void addMetadataCalls(std::vector<int>& numbers) {
  for (const auto& shape : kShapes) numbers.push_back(shape.number);
}

void answerMetadataCall(const Supervision& supervision, const Call& call) {
  const Listener& listener = supervision.listener;
  const Shape* shape = shapeOf(call.number);
  if (shape == nullptr) {
    listener.fail(call.id, ENOSYS);
    return;
  }
  const int dirfd =
      shape->dirfd == kNone ? AT_FDCWD : static_cast<int>(argument(call, shape->dirfd));
  const std::uint64_t flags = shape->flags == kNone ? 0 : argument(call, shape->flags);
  if ((flags & ~static_cast<std::uint64_t>(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) != 0) {
    listener.fail(call.id, EINVAL);
    return;
  }
  const bool follow = shape->flags == kNone ? shape->follow : (flags & AT_SYMLINK_NOFOLLOW) == 0;

  // The path, when the call names one: a null one (utimensat, futimesat) and an empty
  // one with AT_EMPTY_PATH name the folder descriptor itself.
  std::optional<std::string> path;
  if (shape->path != kNone && argument(call, shape->path) != 0) {
    confined_thread::PathText text =
        confined_thread::readPath(call.tid, argument(call, shape->path));
    if (text.error != 0) {
      listener.fail(call.id, text.error);
      return;
    }
    if (!text.text.empty() || (flags & AT_EMPTY_PATH) == 0) path = std::move(text.text);
    if (path && path->empty()) {
      listener.fail(call.id, ENOENT);
      return;
    }
  } else if (shape->path != kNone && (shape->dirfd == kNone || shape->times == Times::none)) {
    // Only utimensat and futimesat take a null path.
    listener.fail(call.id, EFAULT);
    return;
  } else if (shape->path != kNone && (dirfd == AT_FDCWD || flags != 0)) {
    // A null path names the descriptor, which must be one, and takes no flags.
    listener.fail(call.id, dirfd == AT_FDCWD ? EBADF : EINVAL);
    return;
  }
  Request request;
  const int error =
      shape->change == Change::times ? readTimes(call, *shape, request)
      : shape->change == Change::setAttribute || shape->change == Change::removeAttribute
          ? readAttribute(call, *shape, request)
          : 0;
  if (error != 0) {
    listener.fail(call.id, error);
    return;
  }
  if (!listener.stillWaiting(call.id)) return;

  const Target target = !path && dirfd != AT_FDCWD
                            ? descriptorTarget(supervision, call, dirfd)
                            : pathTarget(supervision, call, dirfd, path.value_or("."), follow);
  if (!target.fd) {
    listener.fail(call.id, target.error);
    return;
  }
  // Done at most once: only for a call that still waits.
  if (!listener.stillWaiting(call.id)) return;
  if (const int answer = apply(*shape, call, request, target); answer != 0) {
    listener.fail(call.id, answer);
    return;
  }
  listener.succeed(call.id, 0);
}

}  // namespace sandbox
