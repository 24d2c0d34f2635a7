/*
 * Redirects standard error into a log file by swapping the descriptor underneath it, so later
 * writes there need no file handle, and puts one prefix before each logged line.
 */
#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"

namespace engine {

void sendLogTo(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    logLine("cannot open the log file " + path + ": " + std::strerror(errno));
    return;
  }
  // The duplicate does not inherit O_CLOEXEC and keeps the file open once `fd` is closed.
  if (::dup2(fd, STDERR_FILENO) < 0) {
    logLine("cannot send standard error to " + path + ": " + std::strerror(errno));
  }
  ::close(fd);
}

void logLine(std::string_view text) {
  std::string line = "UnityPlayer: ";
  line.append(text);
  platform::logLine(line);
}

}  // namespace engine
