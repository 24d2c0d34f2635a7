// The floor under the runner's answer to an open: `notify_floor PROGRAM ARGUMENT...`
// runs PROGRAM under a filter that hands every open to this process, which answers
// each with the least the runner's design needs: it reads the path from the caller's
// memory, opens it itself and installs the descriptor in the caller (ADDFD), with the
// kernel's synchronous wake-up. It checks nothing; it only shows what the kernel's
// mechanism costs on this machine. An open of a relative path, or one that is not by
// a plain openat, is let through for the kernel to carry out.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>

#include "descriptor_passing.h"
#include "platform/unique_fd.h"

namespace {

constexpr unsigned long kSetFlags = SECCOMP_IOW(4, __u64);
constexpr unsigned long kSyncWakeUp = 1;

int installFilter() {
  std::array<sock_filter, 4> code = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

void answer(int listener, const seccomp_notif& call) {
  seccomp_notif_resp response{};
  response.id = call.id;
  char path[PATH_MAX];
  iovec local{path, sizeof path};
  iovec remote{reinterpret_cast<void*>(call.data.args[1]), sizeof path};
  const ssize_t got = ::process_vm_readv(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0);
  const bool plain = static_cast<int>(call.data.args[0]) == AT_FDCWD && got > 0 && path[0] == '/' &&
                     std::memchr(path, '\0', static_cast<size_t>(got)) != nullptr;
  if (!plain) {
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    return;
  }
  const auto flags = static_cast<int>(call.data.args[2]);
  const int fd =
      ::openat(AT_FDCWD, path, flags | O_CLOEXEC, static_cast<mode_t>(call.data.args[3]));
  if (fd < 0) {
    response.error = -errno;
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    return;
  }
  seccomp_notif_addfd addition{};
  addition.id = call.id;
  addition.flags = SECCOMP_ADDFD_FLAG_SEND;
  addition.srcfd = static_cast<std::uint32_t>(fd);
  addition.newfd_flags = (flags & O_CLOEXEC) != 0 ? O_CLOEXEC : 0;
  ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addition);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto [floorEnd, programEnd] = sandbox::socketPair();
  const pid_t child = ::fork();
  if (child < 0) return 126;
  if (child == 0) {
    floorEnd.reset();
    const int listener = installFilter();
    if (listener < 0) ::_exit(126);
    sandbox::sendDescriptor(programEnd.get(), listener);
    ::close(listener);
    char ready = 0;
    if (::read(programEnd.get(), &ready, 1) != 1) ::_exit(126);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  programEnd.reset();
  const platform::UniqueFd received = sandbox::receiveDescriptor(floorEnd.get());
  if (!received) return 126;
  const int listener = received.get();
  ::ioctl(listener, kSetFlags, kSyncWakeUp);
  if (::write(floorEnd.get(), "", 1) != 1) return 126;
  floorEnd.reset();
  // The filter's users end only once the child is reaped, which the serving loop
  // would never do while it waits for calls: a thread of its own waits for the child.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }).detach();
  for (;;) {
    seccomp_notif call{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
      // The caller went away during the hand-over, or a signal came.
      if (errno == EINTR || errno == ENOENT) continue;
      return 126;
    }
    answer(listener, call);
  }
}
