// The one application of the process: its main thread, main queue, activation policy
// and window list, all guarded by one mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/desktop.h"

struct KobalDesktopWindow {
  std::atomic<std::uint32_t> references{1};
  bool visible = true;  // guarded by Application::mutex
};

namespace kobal::desktop {

struct Task {
  void* context;
  void (*work)(void* context);
};

struct Application {
  std::mutex mutex;
  std::condition_variable queued;
  std::deque<Task> queue;
  bool stopRequested = false;
  bool hasMainThread = false;
  std::thread::id mainThread;
  std::int64_t activationPolicy = KOBAL_DESKTOP_POLICY_REGULAR;
  std::vector<KobalDesktopWindow*> windows;  // each holds a reference
  std::atomic<std::uint64_t> violations{0};
};

// Never destroyed, so that threads still queueing at exit find it whole.
Application& application();

// True on the main thread; elsewhere logs and counts the violation by `operation`.
bool onMainThread(const char* operation);

void retain(KobalDesktopWindow* window);
void release(KobalDesktopWindow* window);

}  // namespace kobal::desktop
