#include "engine/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "platform/unique_fd.h"

namespace engine {
namespace {

// The standard error the player was started with, once the log has taken its place.
int callerError = -1;

}  // namespace

void sendLogTo(const std::string& path) {
  const platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    logLine("cannot open the log file " + path + ": " + std::strerror(errno));
    return;
  }
  if (callerError < 0) callerError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (::dup2(fd.get(), STDERR_FILENO) < 0) {
    logLine("cannot send standard error to " + path + ": " + std::strerror(errno));
  }
}

void logLine(std::string_view text) {
  std::string line = "UnityPlayer: ";
  line.append(text);
  platform::logLine(line);
}

void tellCaller(std::string_view text) {
  if (callerError < 0) return logLine(text);
  std::string line = "UnityPlayer: ";
  line.append(text);
  line.push_back('\n');
  // One write, like every log line; a caller that has gone away loses nothing else.
  [[maybe_unused]] const ssize_t wrote = ::write(callerError, line.data(), line.size());
}

}  // namespace engine
