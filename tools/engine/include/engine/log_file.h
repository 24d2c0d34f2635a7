// The player's log. With "-logFile PATH" the player creates that file and sends its
// standard error there, since that is also where the plug-in's log lines go on
// Linux; without it everything stays on standard error. Each line is one write.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Creates `path` (mode 0600, truncated; a symbolic link at the path is not followed)
// and puts it in place of standard error for the rest of the process. On failure,
// says so on standard error and leaves it as it was.
void sendLogTo(const std::string& path);

// One line "UnityPlayer: <text>" in the log.
void logLine(std::string_view text);

// One line "UnityPlayer: <text>" on the standard error the player was started with,
// even after sendLogTo: for what the person who started it must see (a command line
// it cannot run with), not only the log.
void tellCaller(std::string_view text);

}  // namespace engine
