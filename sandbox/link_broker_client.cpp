#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "link_broker.h"

namespace sandbox {

std::optional<LinkBroker::Answer> LinkBroker::executableOf(pid_t pid) {
  if (!channel_) return std::nullopt;
  const std::string request = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t sent;
  do {
    sent = ::send(channel_.get(), request.data(), request.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);

  int error = 0;
  char text[PATH_MAX];
  iovec data[2] = {{&error, sizeof error}, {text, sizeof text}};
  msghdr message{};
  message.msg_iov = data;
  message.msg_iovlen = 2;
  ssize_t got = -1;
  if (sent == static_cast<ssize_t>(request.size())) {
    do {
      got = ::recvmsg(channel_.get(), &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
  }
  // An error comes alone, a link's text is never empty; anything else means a broker
  // that can no longer be trusted to pair answers with questions.
  const auto textLength = got - static_cast<ssize_t>(sizeof error);
  const bool wellFormed = textLength >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                          (error > 0 ? textLength == 0 : error == 0 && textLength > 0);
  if (!wellFormed) {
    channel_.reset();
    return std::nullopt;
  }
  return Answer{error, error == 0 ? std::string(text, static_cast<std::size_t>(textLength)) : std::string()};
}

}  // namespace sandbox
