// Session directories as renderers leave them in the Sessions folder, for the
// benchmarks of the host's sweep.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

// The process identifier of a process that has ended and been reaped.
pid_t endedProcess();

// The mark `pid` would have carried had it been launched when this process was.
std::string markLike(pid_t pid);

// The session directory `folder` with its status document naming `producer` and
// marked with `mark`.
void layOutSession(const std::string& folder, pid_t producer, const std::string& mark);

}  // namespace bench
