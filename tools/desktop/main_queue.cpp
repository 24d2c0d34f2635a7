// The main thread and its queue.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "application.h"

namespace kobal::desktop {
namespace {

// Longer waits are cut to this, so that the deadline cannot overflow the clock.
constexpr std::uint64_t kMaxWaitNs = 24ULL * 3600 * 1000000000;

// Set while the main thread runs a task: a task may not drain the queue again.
bool draining = false;

// The flag needs no lock because other threads are turned away by onMainThread before they could
// read it. Because of noexcept, a task that throws ends the program instead of leaving the flag
// set.
void runTask(const Task& task) noexcept {
  draining = true;
  task.work(task.context);
  draining = false;
}

}  // namespace

Application& application() {
  static Application* const instance = new Application;
  return *instance;
}

bool onMainThread(const char* operation) {
  Application& app = application();
  {
    // The lock covers the comparison only, so a slow standard error does not hold up threads that
    // queue tasks.
    std::lock_guard<std::mutex> guard(app.mutex);
    if (app.hasMainThread && app.mainThread == std::this_thread::get_id()) return true;
  }
  app.violations.fetch_add(1, std::memory_order_relaxed);
  // Built whole and written with one call, so that messages from several threads are less likely
  // to mix.
  const std::string line =
      std::string("KobalDesktop: ") + operation + " called off the main thread\n";
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  return false;
}

}  // namespace kobal::desktop

using kobal::desktop::application;
using kobal::desktop::Application;
using kobal::desktop::onMainThread;
using kobal::desktop::Task;

extern "C" int KobalDesktopBecomeMainThread(void) {
  Application& app = application();
  std::lock_guard<std::mutex> guard(app.mutex);
  if (!app.hasMainThread) {
    app.hasMainThread = true;
    app.mainThread = std::this_thread::get_id();
  }
  return app.mainThread == std::this_thread::get_id() ? 1 : 0;
}

extern "C" void KobalDesktopMainQueueAsync(void* context, void (*work)(void* context)) {
  if (work == nullptr) return;
  Application& app = application();
  {
    std::lock_guard<std::mutex> guard(app.mutex);
    app.queue.push_back(Task{context, work});
  }
  app.queued.notify_all();
}

extern "C" size_t KobalDesktopDrainMainQueue(uint64_t waitNs) {
  // The thread check comes first since the flag belongs to the main thread. A nested call returns
  // 0 without a message or a violation.
  if (!onMainThread("KobalDesktopDrainMainQueue") || kobal::desktop::draining) return 0;
  Application& app = application();
  std::deque<Task> batch;
  {
    std::unique_lock<std::mutex> guard(app.mutex);
    // A stop request also wakes this wait, but the condition looks at the queue alone, so waiting
    // goes on.
    app.queued.wait_for(guard, std::chrono::nanoseconds(static_cast<std::int64_t>(
                            std::min(waitNs, kobal::desktop::kMaxWaitNs))),
                        [&app] { return !app.queue.empty(); });
    // Taking the whole queue lets tasks run without the mutex and queue more. If 3 are waiting and
    // the first adds a fourth, this call returns 3 and the fourth stays for the next.
    batch.swap(app.queue);
  }
  for (const Task& task : batch) kobal::desktop::runTask(task);
  return batch.size();
}

extern "C" void KobalDesktopRunMainQueue(void) {
  if (!onMainThread("KobalDesktopRunMainQueue") || kobal::desktop::draining) return;
  Application& app = application();
  for (;;) {
    Task task{};
    {
      std::unique_lock<std::mutex> guard(app.mutex);
      app.queued.wait(guard, [&app] { return app.stopRequested || !app.queue.empty(); });
      // Tested before the queue, so a stop wins over waiting tasks. Clearing the flag uses the
      // request up; several stops made before this point count as one.
      if (app.stopRequested) {
        app.stopRequested = false;
        return;
      }
      task = app.queue.front();
      app.queue.pop_front();
    }
    kobal::desktop::runTask(task);
  }
}

extern "C" void KobalDesktopStopMainQueue(void) {
  Application& app = application();
  {
    // Changing the flag under the mutex keeps the loop from missing the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard<std::mutex> guard(app.mutex);
    app.stopRequested = true;
  }
  app.queued.notify_all();
}
