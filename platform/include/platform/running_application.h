// Running applications, looked up by process identifier: the registry the host watch
// asks whether the host still runs, and whether it is still the same instance.
// macOS: NSRunningApplication (runningApplicationWithProcessIdentifier:,
// processIdentifier, isTerminated, launchDate, bundleIdentifier) and NSDate (copy,
// isEqualToDate:).
// Linux: a running application is a process seen through /proc/PID. It exists when
// /proc/PID/stat can be read; its launch date is the start time of field 22 of that
// file (clock ticks since boot, an opaque value here); it has terminated once the
// file is gone, once its state (field 3) is Z or X, or once the process under its PID
// has another start time than the one seen at lookup; its bundle identifier is the
// last path component of the target of /proc/PID/exe, absent when the link cannot be
// read (a process of another user, a zombie).
//
// Both classes are move-only owners of a platform reference, kept by the system's
// own code behind an opaque pointer; neither is safe to use from two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The instant at which an application was launched.
class LaunchDate {
 public:
  LaunchDate(LaunchDate&&) noexcept;
  LaunchDate& operator=(LaunchDate&&) noexcept;
  LaunchDate(const LaunchDate&) = delete;
  LaunchDate& operator=(const LaunchDate&) = delete;
  ~LaunchDate();

  // An independent copy that the holder keeps for itself.
  LaunchDate copy() const;
  // True only for the very same instant.
  bool isEqualTo(const LaunchDate& other) const;

  // The date as text without spaces, for a record kept outside the process (a mark
  // on a file), and the date such a text names; absent for any other text.
  std::string text() const;
  static std::optional<LaunchDate> fromText(std::string_view text);

 private:
  friend class RunningApplication;
  struct Native;
  explicit LaunchDate(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

// A comparison made on an absent date is false.
inline bool sameLaunchDate(const std::optional<LaunchDate>& left,
                           const std::optional<LaunchDate>& right) {
  return left && right && left->isEqualTo(*right);
}

class RunningApplication {
 public:
  // The running application with this process identifier, or absent.
  static std::optional<RunningApplication> withProcessIdentifier(std::int32_t pid);

  RunningApplication(RunningApplication&&) noexcept;
  RunningApplication& operator=(RunningApplication&&) noexcept;
  RunningApplication(const RunningApplication&) = delete;
  RunningApplication& operator=(const RunningApplication&) = delete;
  ~RunningApplication();

  std::int32_t processIdentifier() const;
  // Asks the system each time; once true it stays true.
  bool isTerminated() const;
  std::optional<LaunchDate> launchDate() const;
  const std::optional<std::string>& bundleIdentifier() const;

 private:
  struct Native;
  explicit RunningApplication(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace platform
