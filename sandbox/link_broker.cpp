#include "link_broker.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "failure.h"
#include "inherited_descriptors.h"

namespace sandbox {
namespace {

constexpr std::string_view kProcPrefix = "/proc/";
constexpr std::string_view kExecutableSuffix = "/exe";
// Room for a few descriptors, so that any sent along with a request is received and
// closed rather than left queued.
constexpr std::size_t kControlRoom = CMSG_SPACE(sizeof(int) * 16);

bool sendAnswer(int channel, int error, std::string_view target) {
  std::string message(sizeof error, '\0');
  std::memcpy(message.data(), &error, sizeof error);
  message.append(target);
  ssize_t sent;
  do {
    sent = ::send(channel, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

// Closes every descriptor that came with a message; true when anything came besides
// its bytes.
bool dropAncillary(msghdr& message) {
  bool carried = (message.msg_flags & MSG_CTRUNC) != 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    carried = true;
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      ::close(fd);
    }
  }
  return carried;
}

bool peerClosed(int channel) {
  pollfd state{channel, POLLRDHUP, 0};
  return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// Answers until the supervisor's end closes.
void serve(int channel) {
  for (;;) {
    char request[kMaxLinkRequest + 1];
    alignas(cmsghdr) char control[kControlRoom];
    iovec data{request, sizeof request};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    const bool carried = dropAncillary(message);
    // An empty message reads like the end of the connection; the socket's state tells.
    if (got == 0 && !carried && peerClosed(channel)) return;

    std::optional<pid_t> owner;
    if (!carried && (message.msg_flags & MSG_TRUNC) == 0) {
      owner = executableLinkOwner(std::string_view(request, static_cast<std::size_t>(got)));
    }
    if (!owner) {
      if (!sendAnswer(channel, EINVAL, {})) return;
      continue;
    }
    const std::string link = std::string(kProcPrefix) + std::to_string(*owner) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    const int error = length < 0                                      ? errno
                      : length == static_cast<ssize_t>(sizeof target) ? ENAMETOOLONG
                                                                      : 0;
    const std::string_view text = error == 0
                                      ? std::string_view(target, static_cast<std::size_t>(length))
                                      : std::string_view();
    if (!sendAnswer(channel, error, text)) return;
  }
}

[[noreturn]] void runBroker(platform::UniqueFd channel) {
  int status = 1;
  try {
    // Out of the terminal's process group, like the supervisor, and not dumpable, so
    // that no other process of the user reads or writes its memory or descriptors. A
    // group of its own suffices: it has no controlling terminal (the runner gave the
    // caller's up first) and, leading no session, never gets one; a session of its own
    // would cost a scheduler group.
    ::setpgid(0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    keepOnlyDescriptors({&channel});
    serve(channel.get());
    status = 0;
  } catch (...) {
    status = 1;
  }
  // Nothing of the runner's (buffers, destructors, exit handlers) runs in this copy.
  ::_exit(status);
}

}  // namespace

std::optional<pid_t> executableLinkOwner(std::string_view path) {
  if (!path.starts_with(kProcPrefix) || !path.ends_with(kExecutableSuffix)) return std::nullopt;
  if (path.size() <= kProcPrefix.size() + kExecutableSuffix.size()) return std::nullopt;
  const std::string_view digits =
      path.substr(kProcPrefix.size(), path.size() - kProcPrefix.size() - kExecutableSuffix.size());
  if (digits.front() == '0') return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

LinkBrokerProcess startLinkBroker() {
  int ends[2];
  // Each request and each answer one message.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    failWithErrno("cannot create the link broker's socket", errno);
  }
  platform::UniqueFd supervisorEnd(ends[0]);
  platform::UniqueFd brokerEnd(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) failWithErrno("cannot start the link broker", errno);
  if (pid == 0) {
    supervisorEnd.reset();
    runBroker(std::move(brokerEnd));
  }
  return {pid, std::move(supervisorEnd)};
}

}  // namespace sandbox
