// The desktop the engine player runs on: the main queue (tasks queued from any
// thread run later, one at a time and in order, on the queue's thread), the
// application's activation policy, and its windows, each of which can be taken off
// the screen.
// macOS: dispatch_async_f on dispatch_get_main_queue(); NSApp setActivationPolicy:,
// NSApp windows and NSWindow orderOut:.
// Linux, X11 (desktop/x11): the main queue is a serial queue of the plug-in's own,
// started by the first task; its thread owns the plug-in's connection to the display
// that DISPLAY names. The windows are the top-level windows whose _NET_WM_PID is this
// process and whose WM_CLIENT_MACHINE is this machine; see desktop/x11/windows.cpp.
// Without a display the queue still runs its tasks, the process has no windows, and
// the first task that looks for the display says so once in the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::desktop {

using Task = void (*)(void* context);

// Queues task(context) on the main queue and returns at once. False when the task
// could not be queued; it then never runs.
bool runOnMainQueue(Task task, void* context);

// Runs the tasks queued so far, then ends the queue's thread and its connection, for
// a module about to be unloaded; a later runOnMainQueue starts them again. Never call
// it from a task. (macOS: nothing; the main queue is the application's.)
void finishMainQueue();

// Everything below: from a task of the main queue only.

inline constexpr std::int64_t kActivationPolicyAccessory = 1;  // no Dock icon, no menu bar

// True when the policy was accepted.
bool setActivationPolicy(std::int64_t policy);

// The application's windows at the moment it was taken, in list order. Move-only.
class WindowList {
 public:
  struct Windows;  // the backend's

  WindowList();
  explicit WindowList(std::unique_ptr<Windows> windows);
  WindowList(WindowList&& other) noexcept;
  WindowList& operator=(WindowList&& other) noexcept;
  ~WindowList();

  std::size_t size() const;
  // Takes window `index` off the screen without closing it (orderOut: with no sender).
  void orderOut(std::size_t index) const;

 private:
  std::unique_ptr<Windows> windows_;
};

// Empty when the process has no desktop.
WindowList currentWindows();

}  // namespace platform::desktop
