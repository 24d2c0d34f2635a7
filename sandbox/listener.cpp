#include "listener.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"

namespace sandbox {
namespace {

// Linux 6.6: the woken thread runs on the waker's processor, which halves the cost of
// a round trip. Older kernels refuse it, and answers are merely slower there.
constexpr unsigned long kSetFlags = SECCOMP_IOW(4, __u64);
constexpr unsigned long kSyncWakeUp = 1;

}  // namespace

Listener::Listener(platform::UniqueFd fd) : fd_(std::move(fd)) {
  seccomp_notif_sizes sizes{};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) sizes = {};
  if (std::max<std::size_t>(sizes.seccomp_notif, sizes.seccomp_notif_resp) > sizeof(Buffer)) {
    throw Failure("the kernel's seccomp notifications are larger than the supervisor knows");
  }
  ::ioctl(fd_.get(), kSetFlags, kSyncWakeUp);
}

std::optional<Call> Listener::next() const {
  Buffer notification;
  for (;;) {
    notification.fill(0);
    if (::ioctl(fd_.get(), SECCOMP_IOCTL_NOTIF_RECV, notification.data()) != 0) {
      // The thread was interrupted or ended while the call was being handed over, or
      // no confined process is left to make a call.
      if (errno == EINTR || (errno == ENOENT && !unused())) continue;
      return std::nullopt;
    }
    seccomp_notif received;
    std::memcpy(&received, notification.data(), sizeof received);
    Call call{received.id, static_cast<pid_t>(received.pid), received.data.nr, {}};
    std::copy(std::begin(received.data.args), std::end(received.data.args), call.arguments.begin());
    return call;
  }
}

bool Listener::unused() const {
  // Asking for no event still reports the hang-up.
  pollfd hangUp{fd_.get(), 0, 0};
  return ::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & POLLHUP) != 0;
}

bool Listener::callsWaiting() const {
  pollfd calls{fd_.get(), POLLIN, 0};
  return ::poll(&calls, 1, 0) == 1 && (calls.revents & POLLIN) != 0;
}

bool Listener::stillWaiting(std::uint64_t id) const {
  return ::ioctl(fd_.get(), SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

void Listener::send(std::uint64_t id, std::int64_t value, int error, std::uint32_t flags) const {
  Buffer buffer{};
  seccomp_notif_resp response{};
  response.id = id;
  response.val = value;
  response.error = -error;
  response.flags = flags;
  std::memcpy(buffer.data(), &response, sizeof response);
  // A thread that has gone or abandoned its call needs no answer.
  ::ioctl(fd_.get(), SECCOMP_IOCTL_NOTIF_SEND, buffer.data());
}

void Listener::fail(std::uint64_t id, int error) const { send(id, 0, error, 0); }

void Listener::succeed(std::uint64_t id, std::int64_t value) const { send(id, value, 0, 0); }

void Listener::proceed(std::uint64_t id) const { send(id, 0, 0, SECCOMP_USER_NOTIF_FLAG_CONTINUE); }

void Listener::hand(std::uint64_t id, int fd, bool closeOnExec) const {
  seccomp_notif_addfd addition{};
  addition.id = id;
  addition.flags = SECCOMP_ADDFD_FLAG_SEND;
  addition.srcfd = static_cast<std::uint32_t>(fd);
  addition.newfd_flags = closeOnExec ? O_CLOEXEC : 0;
  if (::ioctl(fd_.get(), SECCOMP_IOCTL_NOTIF_ADDFD, &addition) >= 0) return;
  const int error = errno;
  if (error == ENOENT) return;
  // EBADF: the thread's table is full, which its own open would have told as EMFILE.
  fail(id, error == EBADF ? EMFILE : error);
}

}  // namespace sandbox
