#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>

#include "call_handlers.h"
#include "confined_thread.h"

namespace sandbox {
namespace {

struct LinkRead {
  int dirfd;
  std::uint64_t path;
  std::uint64_t buffer;
  // The kernel takes the size as an int.
  int size;
};

LinkRead linkReadOf(const Call& call) {
  const auto& a = call.arguments;
#ifdef SYS_readlink
  if (call.number == SYS_readlink) return {AT_FDCWD, a[0], a[1], static_cast<int>(a[2])};
#endif
  return {static_cast<int>(a[0]), a[1], a[2], static_cast<int>(a[3])};
}

// The process whose executable link the thread names, when the broker is to read it:
// the link itself (not followed), found at exactly "/proc/<pid>/exe" on the procfs
// at /proc, which is where the broker reads it. The helpers' own links stay with the
// kernel, which refuses them as it refuses every other part of their entries.
std::optional<pid_t> brokeredOwner(const Supervision& supervision, const Call& call,
                                   const LinkRead& read) {
  if (read.size <= 0) return std::nullopt;
  const confined_thread::PathText path = confined_thread::readPath(call.tid, read.path);
  if (path.error != 0) return std::nullopt;
  ResolveFlags flags;
  flags.followFinal = false;
  // Taken by its text first: only a link can be an executable link, and what is no
  // link by its text goes to the kernel, which answers every read it is left, without
  // a look at each component of the path (the C library's realpath reads every one
  // as a link). A mistaken text can only give the kernel's answer instead of the
  // broker's: no read of a link is refused here.
  flags.quick = true;
  Resolved resolved = supervision.resolver.resolve(call.tid, read.dirfd, path.text, flags);
  if (resolved.quick && resolved.outcome == Resolved::Outcome::named &&
      (!resolved.exists || resolved.type != S_IFLNK)) {
    return std::nullopt;
  }
  if (resolved.quick) {
    flags.quick = false;
    resolved = supervision.resolver.resolve(call.tid, read.dirfd, path.text, flags);
  }
  if (resolved.outcome != Resolved::Outcome::named || resolved.error != 0 || !resolved.exists ||
      resolved.type != S_IFLNK || !supervision.resolver.isProcRoot("/proc")) {
    return std::nullopt;
  }
  const auto owner = executableLinkOwner(resolved.path);
  if (!owner || supervision.broker.isBroker(*owner) ||
      supervision.resolver.isSupervisorEntry(resolved.path)) {
    return std::nullopt;
  }
  // A process may always read its own link (a static C library reads it as it
  // starts): the kernel answers that one as the broker would.
  if (confined_thread::threadGroupOf(call.tid) == owner) return std::nullopt;
  return owner;
}

}  // namespace

bool isLinkReadCall(int number) {
#ifdef SYS_readlink
  if (number == SYS_readlink) return true;
#endif
  return number == SYS_readlinkat;
}

void addLinkReadCalls(std::vector<int>& numbers) {
#ifdef SYS_readlink
  numbers.push_back(SYS_readlink);
#endif
  numbers.push_back(SYS_readlinkat);
}

void answerLinkRead(const Supervision& supervision, const Call& call) {
  const Listener& listener = supervision.listener;
  const LinkRead read = linkReadOf(call);
  const auto owner = brokeredOwner(supervision, call, read);
  // What the kernel reads is what the thread names when the kernel acts on it.
  if (!owner) {
    listener.proceed(call.id);
    return;
  }
  // The path was read from the thread's memory: it counts only while the call waits.
  if (!listener.stillWaiting(call.id)) return;
  // The broker may be slow to answer: other calls are answered meanwhile.
  const auto answer =
      supervision.broker.executableOf(*owner, [&supervision] { supervision.threads.passTurnOn(); });
  if (!answer) {
    listener.proceed(call.id);
    return;
  }
  if (answer->error != 0) {
    listener.fail(call.id, answer->error);
    return;
  }
  // As readlink does: at most the buffer's size, no terminating NUL, the count as the
  // result. A thread that abandoned its call may be using that memory for something
  // else by now: nothing is written then.
  const std::size_t count = std::min(answer->target.size(), static_cast<std::size_t>(read.size));
  if (!listener.stillWaiting(call.id)) return;
  if (confined_thread::writeMemory(call.tid, read.buffer, answer->target.data(), count) != 0) {
    listener.fail(call.id, EFAULT);
    return;
  }
  if (!listener.stillWaiting(call.id)) return;
  listener.succeed(call.id, static_cast<std::int64_t>(count));
}

}  // namespace sandbox
