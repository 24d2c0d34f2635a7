// Where to look when the renderer misbehaves: the engine's log in the Logs folder and
// the renderer's own output (the launcher's and the sandbox runner's lines).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace host {

// The engine log of the start with process id `pid`: the newest
// "Player-<time>-<pid>.log" in `logsFolder`, else the file "Player.log" links to.
std::string playerLogOf(const std::string& logsFolder, pid_t pid);

// The last `lines` lines of the file at `path`, each indented; empty when the file is
// missing or empty.
std::string tailOf(const std::string& path, std::size_t lines);

}  // namespace host
