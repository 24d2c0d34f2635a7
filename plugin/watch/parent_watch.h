// The watch on the host application and the hiding of the engine's windows.
//
// The host is recognised by its process identifier, its bundle identifier (exactly
// kobal::kHostBundleIdentifier) and its launch date; a later process under the same
// identifier, even another instance of the host, is not the watched one. The watch's
// two globals are set together or not at all, change only in watchParent and only
// under the producer's `lock` (producer/globals.h); stopping, configuring and
// unloading leave them alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/running_application.h"

namespace watch {

extern std::optional<platform::RunningApplication> parentApplication;
extern std::optional<platform::LaunchDate> parentLaunchDate;

// Each takes `lock` for its whole run, lookups included.
// Ends any current watch, then watches the host under `processIdentifier`; true when
// it is now watched.
bool watchParent(std::int32_t processIdentifier);
// Whether the watched host instance still runs; never changes the watch.
bool parentAlive();

// Queues, without waiting and without `lock`, the task that on the main queue sets
// the accessory activation policy and takes every window listed at that moment off
// the screen.
void hideWindow();
// At unload: runs the hiding still queued, then ends the main queue's thread and its
// connection to the display.
void finishWindowHiding() noexcept;

}  // namespace watch
