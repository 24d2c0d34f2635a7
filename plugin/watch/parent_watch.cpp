/*
 * Remembers one host process by its application object and launch date, and later tells whether
 * that same process still runs. watchParent stores the pair and parentAlive checks a fresh lookup
 * against it, both under producer::lock. Window hiding is separate: it takes no lock and runs as a
 * task on the main queue.
 */
#include "watch/parent_watch.h"

#include <mutex>

#include "kobal/identifiers.h"
#include "platform/desktop.h"
#include "producer/globals.h"

namespace watch {

std::optional<platform::RunningApplication> parentApplication;
std::optional<platform::LaunchDate> parentLaunchDate;

namespace {

bool isHost(const platform::RunningApplication& application) {
  const auto& identifier = application.bundleIdentifier();
  return identifier && *identifier == kobal::kHostBundleIdentifier;
}

// On the main queue.
void hideWindowsTask(void*) noexcept {
  try {
    (void)platform::desktop::setActivationPolicy(platform::desktop::kActivationPolicyAccessory);
    const platform::desktop::WindowList windows = platform::desktop::currentWindows();
    for (std::size_t index = 0; index < windows.size(); ++index) windows.orderOut(index);
  } catch (...) {
    // Nothing may unwind into the main queue.
  }
}

}  // namespace

bool watchParent(std::int32_t processIdentifier) {
  const std::lock_guard<std::mutex> guard(producer::lock);
  // The earlier watch is dropped before any check, so a refused call leaves nothing watched.
  parentApplication.reset();
  parentLaunchDate.reset();
  if (processIdentifier < 2) return false;

  auto application = platform::RunningApplication::withProcessIdentifier(processIdentifier);
  if (!application) return false;
  auto launchDate = application->launchDate();
  if (!launchDate || application->isTerminated() || !isHost(*application)) return false;

  // The application is stored last: parentAlive tests it first, so an exception from the copy
  // leaves the watch reading as not alive.
  parentLaunchDate = launchDate->copy();
  parentApplication = std::move(application);
  return true;
}

bool parentAlive() {
  const std::lock_guard<std::mutex> guard(producer::lock);
  if (!parentApplication || parentApplication->isTerminated()) return false;
  // Looked up again because an identifier can be reused: if host 500 ends and another program gets
  // 500, isHost refuses it; if a new host gets it, the launch date differs.
  const auto found =
      platform::RunningApplication::withProcessIdentifier(parentApplication->processIdentifier());
  if (!found || found->isTerminated() || !isHost(*found)) return false;
  return platform::sameLaunchDate(found->launchDate(), parentLaunchDate);
}

void hideWindow() { (void)platform::desktop::runOnMainQueue(&hideWindowsTask, nullptr); }

// The unload export calls this outside its try block, so nothing may be thrown from here.
void finishWindowHiding() noexcept {
  try {
    platform::desktop::finishMainQueue();
  } catch (...) {
    // A thread that cannot be joined is left to the process's end.
  }
}

}  // namespace watch
