// Handing the listener from the runner to the supervisor over their socket pair.
#pragma once

#include <utility>

#include "platform/unique_fd.h"

namespace sandbox {

// A connected pair of local stream sockets, both close-on-exec.
std::pair<platform::UniqueFd, platform::UniqueFd> socketPair();

// Throws Failure.
void sendDescriptor(int socket, int descriptor);
// Absent when the other end closed or sent no descriptor.
platform::UniqueFd receiveDescriptor(int socket);

}  // namespace sandbox
