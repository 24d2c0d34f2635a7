#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <optional>

#include "call_handlers.h"
#include "confined_thread.h"

namespace sandbox {
namespace {

enum class Need { write, writeData };

// One path a call acts on: its folder descriptor (or none: the working folder), the
// path itself, whether a link at its end is followed, and what the rules must allow.
struct PathArgument {
  int dirfdIndex;  // -1: relative to the working folder
  int pathIndex;
  bool follow;
  Need need;
};

struct PathCall {
  int number;
  std::optional<PathArgument> first;
  std::optional<PathArgument> second;
};

constexpr PathArgument at(int dirfd, int path, Need need = Need::write, bool follow = false) {
  return {dirfd, path, follow, need};
}
constexpr PathArgument plain(int path, Need need = Need::write, bool follow = false) {
  return {-1, path, follow, need};
}

// Renaming or linking needs both names inside the write rules: a file may neither be
// moved out of them nor be given a second, writable name inside them.
const PathCall kPathCalls[] = {
#ifdef SYS_mkdir
    {SYS_mkdir, plain(0), {}},
#endif
    {SYS_mkdirat, at(0, 1), {}},
#ifdef SYS_mknod
    {SYS_mknod, plain(0), {}},
#endif
    {SYS_mknodat, at(0, 1), {}},
#ifdef SYS_symlink
    {SYS_symlink, plain(1), {}},
#endif
    {SYS_symlinkat, at(1, 2), {}},
#ifdef SYS_link
    {SYS_link, plain(0), plain(1)},
#endif
    // Whether linkat follows a link at its source is in its flags: see below.
    {SYS_linkat, at(0, 1), at(2, 3)},
#ifdef SYS_rename
    {SYS_rename, plain(0), plain(1)},
#endif
#ifdef SYS_renameat
    {SYS_renameat, at(0, 1), at(2, 3)},
#endif
    {SYS_renameat2, at(0, 1), at(2, 3)},
#ifdef SYS_unlink
    {SYS_unlink, plain(0), {}},
#endif
    {SYS_unlinkat, at(0, 1), {}},
#ifdef SYS_rmdir
    {SYS_rmdir, plain(0), {}},
#endif
    {SYS_truncate, plain(0, Need::writeData, true), {}},
};

const PathCall* pathCall(int number) {
  for (const auto& call : kPathCalls) {
    if (call.number == number) return &call;
  }
  return nullptr;
}

struct Named {
  confined_thread::PathText path;
  int dirfd;
  PathArgument argument;
};

Named read(const Call& call, const PathArgument& argument) {
  return {confined_thread::readPath(call.tid,
                                    call.arguments[static_cast<std::size_t>(argument.pathIndex)]),
          argument.dirfdIndex < 0
              ? AT_FDCWD
              : static_cast<int>(call.arguments[static_cast<std::size_t>(argument.dirfdIndex)]),
          argument};
}

// 0 when the rules allow the path; otherwise the call's answer.
int check(const Supervision& supervision, const Call& call, const Named& named, bool emptyMeansFd) {
  Resolved resolved;
  if (emptyMeansFd && named.path.error == 0 && named.path.text.empty()) {
    resolved = supervision.resolver.resolveDescriptor(call.tid, named.dirfd);
  } else {
    if (named.path.error != 0) return named.path.error;
    ResolveFlags flags;
    flags.followFinal = named.argument.follow;
    flags.quick = true;
    flags.checkQuick = true;
    resolved = supervision.resolver.resolve(call.tid, named.dirfd, named.path.text, flags);
  }
  if (resolved.outcome != Resolved::Outcome::named) return resolved.error;
  const bool allowed = named.argument.need == Need::write
                           ? supervision.rules.mayWrite(resolved.path)
                           : supervision.rules.mayWriteData(resolved.path);
  return allowed ? 0 : EPERM;
}

}  // namespace

bool isPathCall(int number) { return pathCall(number) != nullptr; }

void addPathCalls(std::vector<int>& numbers) {
  for (const auto& call : kPathCalls) numbers.push_back(call.number);
}

void answerPathCall(const Supervision& supervision, const Call& call) {
  const PathCall* shape = pathCall(call.number);
  if (shape == nullptr) {
    supervision.listener.fail(call.id, ENOSYS);
    return;
  }
  std::optional<Named> first;
  std::optional<Named> second;
  bool emptyMeansFd = false;
  if (shape->first) {
    PathArgument argument = *shape->first;
    if (call.number == SYS_linkat) {
      const auto flags = call.arguments[4];
      argument.follow = (flags & AT_SYMLINK_FOLLOW) != 0;
      emptyMeansFd = (flags & AT_EMPTY_PATH) != 0;
    }
    first = read(call, argument);
  }
  if (shape->second) second = read(call, *shape->second);
  if (!supervision.listener.stillWaiting(call.id)) return;

  const std::optional<Named>* names[] = {&first, &second};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!*names[i]) continue;
    if (const int answer = check(supervision, call, **names[i], emptyMeansFd && i == 0);
        answer != 0) {
      supervision.listener.fail(call.id, answer);
      return;
    }
  }
  // Allowed: the kernel does it. Should the thread change the path in its memory
  // meanwhile, the kernel's confinement by the same rules still stands.
  supervision.listener.proceed(call.id);
}

}  // namespace sandbox
