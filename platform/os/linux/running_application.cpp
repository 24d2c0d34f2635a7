// Running applications as processes seen through /proc.
#include "platform/running_application.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// The stat line is a few hundred bytes; the command name in it is at most 64.
constexpr std::size_t kMaxStatBytes = 4096;
// Field 22 (the start time) counted from field 3, the first after the command name.
constexpr std::size_t kStartTimeIndex = 22 - 3;

std::string procPath(std::int32_t pid, std::string_view leaf) {
  std::string path = "/proc/" + std::to_string(pid) + "/";
  path.append(leaf);
  return path;
}

std::optional<std::string> readStat(std::int32_t pid) {
  const UniqueFd file(::open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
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

// A launch date is the start time, in clock ticks since boot.
struct LaunchDate::Native {
  std::uint64_t ticks;
};

LaunchDate::LaunchDate(std::unique_ptr<Native> native) : native_(std::move(native)) {}
LaunchDate::LaunchDate(LaunchDate&&) noexcept = default;
LaunchDate& LaunchDate::operator=(LaunchDate&&) noexcept = default;
LaunchDate::~LaunchDate() = default;

LaunchDate LaunchDate::copy() const { return LaunchDate(std::make_unique<Native>(*native_)); }

bool LaunchDate::isEqualTo(const LaunchDate& other) const {
  return native_->ticks == other.native_->ticks;
}

struct RunningApplication::Native {
  std::int32_t pid = 0;
  std::optional<std::uint64_t> startTime;
  std::optional<std::string> bundleIdentifier;
  bool terminated = false;
};

RunningApplication::RunningApplication(std::unique_ptr<Native> native)
    : native_(std::move(native)) {}
RunningApplication::RunningApplication(RunningApplication&&) noexcept = default;
RunningApplication& RunningApplication::operator=(RunningApplication&&) noexcept = default;
RunningApplication::~RunningApplication() = default;

std::optional<RunningApplication> RunningApplication::withProcessIdentifier(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto line = readStat(pid);
  if (!line) return std::nullopt;
  auto native = std::make_unique<Native>();
  native->pid = pid;
  native->startTime = parseStat(*line).startTime;
  native->bundleIdentifier = readExecutableName(pid);
  return RunningApplication(std::move(native));
}

std::int32_t RunningApplication::processIdentifier() const { return native_->pid; }

const std::optional<std::string>& RunningApplication::bundleIdentifier() const {
  return native_->bundleIdentifier;
}

bool RunningApplication::isTerminated() const {
  Native& self = *native_;
  if (self.terminated) return true;
  const auto line = readStat(self.pid);
  if (!line) {
    self.terminated = true;
  } else {
    const ProcessStat now = parseStat(*line);
    // Another start time under the same PID is another process: ours has ended.
    self.terminated = now.state == 'Z' || now.state == 'X' ||
                      (self.startTime && now.startTime && *now.startTime != *self.startTime);
  }
  return self.terminated;
}

std::string LaunchDate::text() const { return std::to_string(native_->ticks); }

std::optional<LaunchDate> LaunchDate::fromText(std::string_view text) {
  std::uint64_t ticks = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ticks);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return LaunchDate(std::make_unique<Native>(Native{ticks}));
}

std::optional<LaunchDate> RunningApplication::launchDate() const {
  if (!native_->startTime) return std::nullopt;
  return LaunchDate(std::make_unique<LaunchDate::Native>(LaunchDate::Native{*native_->startTime}));
}

}  // namespace platform
