// connect and bind. A socket file is decided like a file opened for writing; the X
// display's socket is the one addition. Abstract names are scoped to the sandbox by
// the kernel for connect (Landlock), and a name bound inside would be reachable from
// outside, so none is bound. The supervisor carries every call out itself on the
// thread's socket, with the address it read and checked: the address the kernel would
// read again from the thread's memory, and the socket behind the descriptor number,
// could both have changed since.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "blocking_opens.h"
#include "call_handlers.h"
#include "confined_thread.h"
#include "platform/unique_fd.h"

namespace sandbox {
namespace {

struct SocketAddress {
  union {
    sockaddr_storage storage;
    sockaddr_un local;
    sockaddr generic;
  } address{};
  socklen_t length = 0;
};

bool isLocal(const SocketAddress& socket) {
  return socket.length >= sizeof(sa_family_t) && socket.address.local.sun_family == AF_UNIX;
}

bool isPathName(const SocketAddress& socket) {
  return isLocal(socket) && socket.length > offsetof(sockaddr_un, sun_path) &&
         socket.address.local.sun_path[0] != '\0';
}

std::string pathOf(const SocketAddress& socket) {
  const std::size_t room =
      std::min<std::size_t>(socket.length, sizeof(sockaddr_un)) - offsetof(sockaddr_un, sun_path);
  return std::string(socket.address.local.sun_path, strnlen(socket.address.local.sun_path, room));
}

// The socket file at `path` as it was checked: connect reaches it through the
// supervisor's own descriptor of it, never through a link met on the way.
int connectToFile(int socket, const std::string& path) {
  const platform::UniqueFd file(openFollowingNoLink(path, O_PATH | O_CLOEXEC));
  if (!file) return errno;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return errno;
  if (!S_ISSOCK(status.st_mode)) return ECONNREFUSED;
  sockaddr_un through{};
  through.sun_family = AF_UNIX;
  std::snprintf(through.sun_path, sizeof through.sun_path, "/proc/self/fd/%d", file.get());
  return ::connect(socket, reinterpret_cast<const sockaddr*>(&through), sizeof through) == 0
             ? 0
             : errno;
}

// bind with the thread's own address, resolved from its working folder and with its
// umask, on a thread of the supervisor's whose file-system context is its own. The
// kernel's confinement of the supervisor (the same rules) stands behind the check.
int bindAsThread(int socket, const SocketAddress& name, pid_t tid) {
  int result = 0;
  std::thread([&] {
    if (::unshare(CLONE_FS) != 0) {
      result = errno;
      return;
    }
    const platform::UniqueFd folder(
        ::open(confined_thread::procEntry(tid, "cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto mask = confined_thread::umaskOf(tid);
    if (!folder || !mask || ::fchdir(folder.get()) != 0) {
      result = ESRCH;
      return;
    }
    ::umask(*mask);
    result = ::bind(socket, &name.address.generic, name.length) == 0 ? 0 : errno;
  }).join();
  return result;
}

void answer(const Listener& listener, std::uint64_t id, int error) {
  if (error == 0) {
    listener.succeed(id, 0);
  } else {
    listener.fail(id, error);
  }
}

}  // namespace

bool isSocketCall(int number) { return number == SYS_connect || number == SYS_bind; }

void addSocketCalls(std::vector<int>& numbers) {
  numbers.push_back(SYS_connect);
  numbers.push_back(SYS_bind);
}

void answerSocketCall(const Supervision& supervision, const Call& call) {
  const Listener& listener = supervision.listener;
  int error = 0;
  platform::UniqueFd socket =
      confined_thread::takeDescriptor(call.tid, static_cast<int>(call.arguments[0]), error);
  if (!listener.stillWaiting(call.id)) return;
  if (!socket) {
    listener.fail(call.id, error == EBADF ? EBADF : EPERM);
    return;
  }
  SocketAddress name;
  const auto length = static_cast<int>(call.arguments[2]);
  if (length < 0 || static_cast<std::size_t>(length) > sizeof name.address) {
    listener.fail(call.id, EINVAL);
    return;
  }
  name.length = static_cast<socklen_t>(length);
  if (const int failed =
          confined_thread::readMemory(call.tid, call.arguments[1], &name.address, name.length);
      failed != 0) {
    listener.fail(call.id, failed);
    return;
  }
  if (!listener.stillWaiting(call.id)) return;

  const bool connecting = call.number == SYS_connect;
  std::optional<std::string> file;
  if (isPathName(name)) {
    ResolveFlags flags;
    // bind makes the last component itself and never follows a link there.
    flags.followFinal = connecting;
    const Resolved resolved = supervision.resolver.resolve(call.tid, AT_FDCWD, pathOf(name), flags);
    if (resolved.outcome != Resolved::Outcome::named) {
      listener.fail(call.id, resolved.error);
      return;
    }
    const bool allowed = connecting ? supervision.rules.mayConnect(resolved.path)
                                    : supervision.rules.mayWrite(resolved.path);
    if (!allowed) {
      listener.fail(call.id, EPERM);
      return;
    }
    if (resolved.error != 0) {
      listener.fail(call.id, resolved.error);
      return;
    }
    file = resolved.path;
  }
  if (!connecting) {
    if (file) {
      answer(listener, call.id, bindAsThread(socket.get(), name, call.tid));
    } else if (isLocal(name)) {
      listener.fail(call.id, EPERM);
    } else {
      // A network address: only an inherited socket can be of such a family, and the
      // kernel's confinement of the supervisor (the same rules) answers for it.
      answer(listener, call.id,
             ::bind(socket.get(), &name.address.generic, name.length) == 0 ? 0 : errno);
    }
    return;
  }
  // An abstract name is left to the kernel's scope, which refuses names bound outside
  // the sandbox, and a network address to the kernel's confinement. A connect may wait
  // for room in the listening socket's queue: it waits as a blocking open does, on a
  // thread of its own and within the same bound, so that every other call is answered.
  auto shared = std::make_shared<platform::UniqueFd>(std::move(socket));
  const bool started = supervision.blocking.startStatus(call.id, [shared, name, file] {
    if (file) return connectToFile(shared->get(), *file);
    return ::connect(shared->get(), &name.address.generic, name.length) == 0 ? 0 : errno;
  });
  if (!started) listener.fail(call.id, EAGAIN);
}

}  // namespace sandbox
