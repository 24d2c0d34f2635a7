// Running applications as processes seen through /proc.
#include "platform/running_application.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// The stat line is a few hundred bytes; the command name in it is at most 64.
constexpr std::size_t kMaxStatBytes = 4096;
// Field 22 (the start time) counted from field 3, the first after the command name.
constexpr std::size_t kStartTimeIndex = 22 - 3;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string procPath(std::int32_t pid, std::string_view leaf) {
  std::string path = "/proc/" + std::to_string(pid) + "/";
  path.append(leaf);
  return path;
}

std::optional<std::string> readStat(std::int32_t pid) {
  const Descriptor file(::open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string text;
  char buffer[1024];
  while (text.size() < kMaxStatBytes) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A process that went away after the open reads as an error (ESRCH).
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (text.empty()) return std::nullopt;
  return text;
}

struct ProcessStat {
  char state = '\0';  // unknown when the line cannot be parsed
  std::optional<std::uint64_t> startTime;
};

// The command name (field 2) is in parentheses and may itself hold spaces and ')',
// so the fields proper begin after the last ')'.
ProcessStat parseStat(std::string_view line) {
  ProcessStat stat;
  const auto nameEnd = line.rfind(')');
  if (nameEnd == std::string_view::npos) return stat;
  std::string_view rest = line.substr(nameEnd + 1);
  for (std::size_t index = 0;; ++index) {
    const auto begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto field = rest.substr(0, rest.find_first_of(" \n"));
    rest.remove_prefix(field.size());
    if (index == 0 && field.size() == 1) stat.state = field[0];
    if (index == kStartTimeIndex) {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (error == std::errc() && end == field.data() + field.size()) stat.startTime = value;
      break;
    }
  }
  return stat;
}

std::optional<std::string> readExecutableName(std::int32_t pid) {
  const std::string link = procPath(pid, "exe");
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    // A target that fills the buffer may have been cut short: try a larger one.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    if (target.size() >= 65536) return std::nullopt;
    target.resize(target.size() * 2);
  }
  return target.substr(target.rfind('/') + 1);
}

}  // namespace

std::optional<RunningApplication> RunningApplication::withProcessIdentifier(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto line = readStat(pid);
  if (!line) return std::nullopt;
  RunningApplication application;
  application.pid_ = pid;
  application.startTime_ = parseStat(*line).startTime;
  application.bundleIdentifier_ = readExecutableName(pid);
  return application;
}

bool RunningApplication::isTerminated() const {
  if (terminated_) return true;
  const auto line = readStat(pid_);
  if (!line) {
    terminated_ = true;
  } else {
    const ProcessStat now = parseStat(*line);
    // Another start time under the same PID is another process: ours has ended.
    terminated_ = now.state == 'Z' || now.state == 'X' ||
                  (startTime_ && now.startTime && *now.startTime != *startTime_);
  }
  return terminated_;
}

std::optional<LaunchDate> RunningApplication::launchDate() const {
  if (!startTime_) return std::nullopt;
  return LaunchDate(*startTime_);
}

}  // namespace platform
