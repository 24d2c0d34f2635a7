// The engine's log, which the host reads when the renderer ends: in the Logs folder,
// which the renderer may write, so it is found and read as every file of the
// renderer's is (folder_file.h): by name in the folder the host opened, never
// following a link, regular files only, and only its first or last kLogPartBytes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/open_folder.h"
#include "receiver/folder_file.h"

namespace receiver {

// The name of the log of the start with process id `pid`: the newest
// "Player-<ms>-<pid>.log" in `logs`, else the log that "Player.log" names when that
// is a link to a plain name of that form; absent when there is none.
std::optional<std::string> playerLogName(const platform::files::OpenFolder& logs, pid_t pid);

// The first or last lines of the log `name` in `logs`; empty when it is missing, not
// a regular file or empty.
std::vector<std::string> playerLogLines(const platform::files::OpenFolder& logs,
                                        const std::string& name, LogPart part);

}  // namespace receiver
