// The engine player's log files in the Logs folder: one "Player-<ms>-<pid>.log" per
// start, the link "Player.log" to the newest, a regular "Player.log" set aside as
// "previous-" plus the new name, and no more than 19 earlier logs kept. Nothing here
// can stop the launch: every failure is passed over.
#pragma once

#include <string>

#include "platform/open_folder.h"

namespace launcher {

// Earlier logs kept at each start, the new one not counted.
inline constexpr std::size_t kKeptPlayerLogs = 19;

// Names the new log for a start at `secondsSince1970` (wall clock) by process `pid`,
// relinks "Player.log" to it, prunes old logs and returns the new log's full path.
// Everything happens in the open Logs folder, never through a link in it. The engine
// creates the file itself.
std::string rotatePlayerLog(const platform::files::OpenFolder& logsFolder, double secondsSince1970,
                            int pid);

}  // namespace launcher
