/*
 * Opens a pair of local sockets and carries an open descriptor across one as SCM_RIGHTS ancillary
 * data. sendDescriptor attaches it to a single byte through sendWithDescriptor; receiveDescriptor
 * reads that byte and takes ownership of the descriptor that came with it. Sending and receiving
 * both start again when a signal interrupts them.
 */
#include "descriptor_passing.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace sandbox {

std::pair<platform::UniqueFd, platform::UniqueFd> socketPair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    failWithErrno("cannot create the supervisor's socket", errno);
  }
  return {platform::UniqueFd(ends[0]), platform::UniqueFd(ends[1])};
}

bool sendWithDescriptor(int socket, std::string_view bytes, int descriptor) {
  iovec data{const_cast<char*>(bytes.data()), bytes.size()};
  // Aligned as a cmsghdr, because the header is written in place through CMSG_FIRSTHDR.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (descriptor >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
  }
  ssize_t sent;
  do {
    // With MSG_NOSIGNAL a closed peer gives EPIPE instead of a SIGPIPE.
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

void sendDescriptor(int socket, int descriptor) {
  // A stream socket needs at least one byte of data to carry a descriptor; the explicit length
  // keeps the NUL from reading as an empty string.
  if (!sendWithDescriptor(socket, std::string_view("\0", 1), descriptor))
    failWithErrno("cannot hand the listener to the supervisor", errno);
}

platform::UniqueFd receiveDescriptor(int socket) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    // Close-on-exec is set as the descriptor arrives, leaving no moment when another thread's exec
    // could pass it on.
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return {};
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int))) {
    return {};
  }
  int descriptor;
  std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
  return platform::UniqueFd(descriptor);
}

}  // namespace sandbox
