/* The desktop stand-in: the application's main queue, activation policy and windows
 * for a program on Linux, in place of AppKit's application and libdispatch's main
 * queue. A program that links this library provides the desktop to every plug-in it
 * loads: the library exports KobalDesktopGetInterface (platform/contracts/kobal/desktop_abi.h).
 *
 * The program's side, below: one thread becomes the main thread, owns the windows
 * and drains the main queue. Operations marked "main thread" are refused on any other
 * thread (and before a main thread exists): they do nothing, write one line
 * "KobalDesktop: NAME called off the main thread" on standard error and count a
 * violation, as a main-thread checker would. Nested draining from inside a task is
 * refused as well. Inspection calls may come from any thread. */
#ifndef KOBAL_DESKTOP_H
#define KOBAL_DESKTOP_H

#include <stddef.h>
#include <stdint.h>

#include "kobal/desktop_abi.h"

#define KOBAL_DESKTOP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The interface table that plug-ins find at run time. */
KOBAL_DESKTOP_API const KobalDesktopInterface* KobalDesktopGetInterface(void);

/* Makes the calling thread the main thread. Nonzero for the first caller and for
 * every later call from that thread; zero from any other thread. */
KOBAL_DESKTOP_API int KobalDesktopBecomeMainThread(void);

/* Any thread: the same as the interface's mainQueueAsync. */
KOBAL_DESKTOP_API void KobalDesktopMainQueueAsync(void* context, void (*work)(void* context));

/* Main thread: runs the tasks queued so far, in order; when none is queued, first
 * waits up to waitNs nanoseconds (at most a day) for one. Tasks queued while it runs wait for the
 * next call. Returns how many ran. */
KOBAL_DESKTOP_API size_t KobalDesktopDrainMainQueue(uint64_t waitNs);

/* Main thread: runs tasks as they are queued until KobalDesktopStopMainQueue. A stop
 * requested before the loop starts ends the next loop at once; tasks still queued
 * then stay queued. */
KOBAL_DESKTOP_API void KobalDesktopRunMainQueue(void);
/* Any thread, also from a task. */
KOBAL_DESKTOP_API void KobalDesktopStopMainQueue(void);

/* Main thread: a new window, on screen, added at the end of the application's
 * window list. The caller holds one reference; null when refused. */
KOBAL_DESKTOP_API KobalDesktopWindow* KobalDesktopCreateWindow(void);
/* Main thread: takes the window off the screen and out of the window list. */
KOBAL_DESKTOP_API void KobalDesktopCloseWindow(KobalDesktopWindow* window);
/* Any thread: drops the caller's reference. */
KOBAL_DESKTOP_API void KobalDesktopWindowRelease(KobalDesktopWindow* window);

/* Inspection, any thread. */
KOBAL_DESKTOP_API int KobalDesktopWindowIsVisible(const KobalDesktopWindow* window);
KOBAL_DESKTOP_API int64_t KobalDesktopActivationPolicy(void);
KOBAL_DESKTOP_API uint64_t KobalDesktopMainThreadViolations(void);

#ifdef __cplusplus
}

#include <utility>

namespace kobal::desktop {

// A move-only owner of one reference to a window.
class Window {
 public:
  Window() = default;
  // Main thread; empty when refused.
  static Window create() { return Window(KobalDesktopCreateWindow()); }
  Window(Window&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  Window& operator=(Window&& other) noexcept {
    if (this != &other) {
      Window dropped(std::move(*this));
      window_ = std::exchange(other.window_, nullptr);
    }
    return *this;
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    if (window_ != nullptr) KobalDesktopWindowRelease(window_);
  }

  explicit operator bool() const { return window_ != nullptr; }
  KobalDesktopWindow* get() const { return window_; }
  bool isVisible() const { return KobalDesktopWindowIsVisible(window_) != 0; }
  void close() const { KobalDesktopCloseWindow(window_); }

 private:
  explicit Window(KobalDesktopWindow* adopted) : window_(adopted) {}
  KobalDesktopWindow* window_ = nullptr;
};

}  // namespace kobal::desktop
#endif

#endif
