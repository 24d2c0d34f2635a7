// One launch up to the hand-off: the launcher's folders, the profile and its stored
// copy, TMPDIR and the GPU driver's shader cache folder, the argument vector and the
// log rotation, in that order, each step
// only when every earlier one succeeded. The values the system supplies come through
// `LaunchSources`, so that the launch can run on given ones.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hand_off.h"

namespace launcher {

struct LaunchSources {
  std::function<std::optional<std::string>()> executablePath;   // real path of the launcher
  std::function<std::optional<std::string>()> homeFolder;       // from the password database
  std::function<std::optional<std::string>()> userCacheFolder;  // the per-user cache folder
  std::function<double()> secondsSince1970;                     // wall clock, for the log name
  std::function<int()> processId;                               // kept across the hand-off
};

// The vector to hand to `runner`, or absent when the launch cannot go on (exit
// status 1). Of the failures two print a line on stderr: a launcher outside a
// bundle's Contents/MacOS ("Renderer isolation bundle: ..."), found before anything
// is made, and a folder of the renderer's that cannot be created or is not a real
// folder ("Renderer isolation directory: <description>").
std::optional<HandOffArguments> prepareLaunch(const LaunchSources& sources, std::string_view runner,
                                              int argc, const char* const* argv);

}  // namespace launcher
