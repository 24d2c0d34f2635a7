// Session directories that an earlier host left behind: a host killed outright never
// removes its own. At start the host removes every session directory whose renderer
// is gone, judged by the "producerPID" of the documents in it and by that process's
// start time, so that a new process under a reused process id does not keep a dead
// session alive. A directory with no readable document is left alone: its host may
// still be starting its renderer.
#pragma once

#include <string>
#include <vector>

namespace host {

// Removes the stale session directories in `sessionsFolder` (links are never
// followed); returns the names of those removed.
std::vector<std::string> removeStaleSessions(const std::string& sessionsFolder);

}  // namespace host
