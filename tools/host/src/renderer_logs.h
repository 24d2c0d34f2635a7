// Where to look when the renderer misbehaves: the engine's log in the Logs folder and
// the renderer's own output (the launcher's and the sandbox runner's lines); and what
// the engine's log says it ran on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace host {

// The engine log of the start with process id `pid`: the newest
// "Player-<time>-<pid>.log" in `logsFolder`, else the file "Player.log" links to.
std::string playerLogOf(const std::string& logsFolder, pid_t pid);

// The GPU the engine rendered with, as its log at `path` names it ("Vulkan 1.3,
// llvmpipe (...)", or the stand-in tables and why); empty when the log names none.
std::string gpuOf(const std::string& path);

// The last `lines` lines of the file at `path`, each indented; empty when the file is
// missing or empty.
std::string tailOf(const std::string& path, std::size_t lines);

}  // namespace host
