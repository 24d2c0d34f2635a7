// The application's activation policy, its windows and snapshots of its window list.
#include <algorithm>

#include "application.h"

// A snapshot of the window list that owns one reference per entry, so its windows outlive a close
// until windowListRelease.
struct KobalDesktopWindowList {
  std::vector<KobalDesktopWindow*> windows;  // each holds a reference
};

namespace kobal::desktop {

// Relaxed order is enough because whoever adds a reference already has one keeping the window
// alive, and the increment publishes no other data.
void retain(KobalDesktopWindow* window) {
  window->references.fetch_add(1, std::memory_order_relaxed);
}

void release(KobalDesktopWindow* window) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  // Acquire-release order makes other threads' earlier writes to the window visible before the
  // delete.
  if (window->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete window;
}

}  // namespace kobal::desktop

using kobal::desktop::application;
using kobal::desktop::Application;
using kobal::desktop::onMainThread;

extern "C" KobalDesktopWindow* KobalDesktopCreateWindow(void) {
  if (!onMainThread("KobalDesktopCreateWindow")) return nullptr;
  auto* window = new KobalDesktopWindow;  // the caller's reference
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  kobal::desktop::retain(window);  // the window list's
  app.windows.push_back(window);
  return window;
}

extern "C" void KobalDesktopCloseWindow(KobalDesktopWindow* window) {
  if (window == nullptr || !onMainThread("KobalDesktopCloseWindow")) return;
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  window->visible = false;
  // A second close of the same window finds nothing here and returns, so the list's reference is
  // dropped only once.
  const auto found = std::find(app.windows.begin(), app.windows.end(), window);
  if (found == app.windows.end()) return;
  app.windows.erase(found);
  kobal::desktop::release(window);  // the caller still holds one
}

extern "C" void KobalDesktopWindowRelease(KobalDesktopWindow* window) {
  if (window != nullptr) kobal::desktop::release(window);
}

extern "C" int KobalDesktopWindowIsVisible(const KobalDesktopWindow* window) {
  if (window == nullptr) return 0;
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  return window->visible ? 1 : 0;
}

extern "C" int64_t KobalDesktopActivationPolicy(void) {
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  return app.activationPolicy;
}

extern "C" uint64_t KobalDesktopMainThreadViolations(void) {
  return application().violations.load(std::memory_order_relaxed);
}

namespace kobal::desktop {
namespace {

int setActivationPolicy(int64_t policy) {
  if (!onMainThread("setActivationPolicy")) return 0;
  // Both ends are accepted; a value outside them returns 0 and leaves the current policy in place.
  if (policy < KOBAL_DESKTOP_POLICY_REGULAR || policy > KOBAL_DESKTOP_POLICY_PROHIBITED) {
    return 0;
  }
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  app.activationPolicy = policy;
  return 1;
}

KobalDesktopWindowList* copyWindows() {
  if (!onMainThread("copyWindows")) return nullptr;
  auto* list = new KobalDesktopWindowList;
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  list->windows = app.windows;
  // Retained while the mutex is still held, so no close can drop the list's reference between the
  // copy and this loop.
  for (KobalDesktopWindow* window : list->windows) retain(window);
  return list;
}

size_t windowListCount(const KobalDesktopWindowList* list) {
  return list == nullptr ? 0 : list->windows.size();
}

KobalDesktopWindow* windowListAt(const KobalDesktopWindowList* list, size_t index) {
  // The pointer is borrowed: no reference is added, so a caller that needs the window after
  // windowListRelease must retain it first. With two windows, index 2 gives null.
  return list != nullptr && index < list->windows.size() ? list->windows[index] : nullptr;
}

void windowListRelease(KobalDesktopWindowList* list) {
  if (list == nullptr) return;
  // Gives back the references copyWindows took; a window closed and released by its creator
  // meanwhile is deleted here.
  for (KobalDesktopWindow* window : list->windows) release(window);
  delete list;
}

// Hides the window but keeps it in the application's list with its reference, so later snapshots
// still contain it, unlike after KobalDesktopCloseWindow.
void orderOut(KobalDesktopWindow* window, void*) {
  if (window == nullptr || !onMainThread("orderOut")) return;
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  window->visible = false;
}

// Initialised by position, so the entries must stay in the order of the struct's fields.
constexpr KobalDesktopInterface kInterface = {
    KobalDesktopMainQueueAsync, setActivationPolicy, copyWindows, windowListCount,
    windowListAt,               windowListRelease,   orderOut,
};

}  // namespace
}  // namespace kobal::desktop

extern "C" const KobalDesktopInterface* KobalDesktopGetInterface(void) {
  return &kobal::desktop::kInterface;
}
