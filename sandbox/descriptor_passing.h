// Handing a descriptor over a local socket: the listener from the runner to the
// supervisor over their socket pair; the one place an SCM_RIGHTS message is built.
#pragma once

#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace sandbox {

// A connected pair of local stream sockets, both close-on-exec.
std::pair<platform::UniqueFd, platform::UniqueFd> socketPair();

// Sends `bytes` with `descriptor` attached, or without one when it is
// -1; true when all of them went. errno tells why not.
bool sendWithDescriptor(int socket, std::string_view bytes, int descriptor);

// Throws Failure.
void sendDescriptor(int socket, int descriptor);
// Absent when the other end closed or sent no descriptor.
platform::UniqueFd receiveDescriptor(int socket);

}  // namespace sandbox
