#include "main_thread.h"

#include <cstdint>
#include <string>

#include "desktop/desktop.h"
#include "log_file.h"

namespace engine {
namespace {

// The longest the loop waits for a task before it asks `shouldStop` again.
constexpr std::uint64_t kDrainWaitNs = 5'000'000;

}  // namespace

// The first thread owns the desktop: it becomes its main thread, opens the player's
// window and drains the main queue (where the plug-in's window hiding runs) until the
// engine stops.
int runMainThread(const std::function<bool()>& shouldStop) {
  if (KobalDesktopBecomeMainThread() == 0) {
    logLine("main thread: the desktop already has another main thread");
    return 1;
  }
  const kobal::desktop::Window window = kobal::desktop::Window::create();
  while (!shouldStop()) KobalDesktopDrainMainQueue(kDrainWaitNs);
  // Work queued before the stop still runs.
  KobalDesktopDrainMainQueue(0);
  logLine("main thread: activation policy " + std::to_string(KobalDesktopActivationPolicy()) +
          ", player window " + (window.isVisible() ? "on screen" : "hidden"));
  window.close();
  return 0;
}

}  // namespace engine
