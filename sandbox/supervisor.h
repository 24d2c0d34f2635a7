// The supervisor: a child of the runner, started before the program, confined by
// the same kernel rules (one layer outside the program's, so that the program can
// neither trace it nor take its descriptors), answering the program's opens, the
// calls that change names and the reads of links. When it is gone the program's
// supervised calls fail with ENOSYS: nothing is let through unanswered.
#pragma once

#include <vector>

#include "link_broker.h"
#include "path_resolver.h"
#include "platform/unique_fd.h"
#include "rules.h"

namespace sandbox {

// Every call the filter hands to the supervisor, and those it hands over only when
// their first argument, a process id, is not the caller's own 0.
std::vector<int> supervisedCalls();
std::vector<int> supervisedCallsUnlessSelf();

// In the forked child: receives the listener over `channel`, acknowledges it and
// answers calls, asking `broker` for the executable links the kernel refuses, until
// every confined process has gone. Never returns.
[[noreturn]] void runSupervisor(platform::UniqueFd channel, LinkBrokerProcess broker,
                                const Rules& rules, std::vector<ProcMount> mounts);

}  // namespace sandbox
