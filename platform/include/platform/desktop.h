// The desktop the engine player runs on: its main queue (tasks queued from any
// thread run later, one at a time and in order, on the main thread), the
// application's activation policy, and its windows, each of which can be taken off
// the screen.
// macOS: dispatch_async_f on dispatch_get_main_queue(); NSApp setActivationPolicy:,
// NSApp windows and NSWindow orderOut:.
// Linux: the program that embeds the plug-in provides the desktop through the C
// interface of platform/contracts/kobal/desktop_abi.h: it exports KobalDesktopGetInterface (the
// engine stand-in does so by linking the desktop stand-in of tools/desktop, whose
// queue its main thread drains). The plug-in looks the function up at run time in the
// process's global scope (dlsym with RTLD_DEFAULT), so it loads and works in a
// process without a desktop; there the main queue does not exist and a task has
// nowhere to run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::desktop {

using Task = void (*)(void* context);

// Queues task(context) on the main queue and returns at once. False when the
// process has no main queue; the task then never runs.
bool runOnMainQueue(Task task, void* context);

// Everything below: on the main thread only, that is from a task of the main queue.

inline constexpr std::int64_t kActivationPolicyAccessory = 1;  // no Dock icon, no menu bar

// True when the policy was accepted.
bool setActivationPolicy(std::int64_t policy);

// The application's windows at the moment it was taken, in list order. A move-only
// owner of the list, which holds each of its windows.
class WindowList {
 public:
  WindowList() = default;
  WindowList(WindowList&& other) noexcept;
  WindowList& operator=(WindowList&& other) noexcept;
  WindowList(const WindowList&) = delete;
  WindowList& operator=(const WindowList&) = delete;
  ~WindowList();

  std::size_t size() const;
  // Takes window `index` off the screen without closing it (orderOut: with no sender).
  void orderOut(std::size_t index) const;

 private:
  friend WindowList currentWindows();
  WindowList(const void* provider, void* list) : provider_(provider), list_(list) {}
  const void* provider_ = nullptr;
  void* list_ = nullptr;
};

// Empty when the process has no desktop.
WindowList currentWindows();

}  // namespace platform::desktop
