// What the runner's helpers keep of the runner's descriptor table: their own
// channels and nothing of the program's. A pipe a helper kept open would keep the
// program's reader waiting for an end of file after the program has ended, and a
// helper outside the confinement must hold nothing the program could use.
#pragma once

#include <initializer_list>

#include "platform/unique_fd.h"

namespace sandbox {

// Moves `kept` to descriptors 3, 4, ... in order (close-on-exec), puts /dev/null on
// the standard descriptors (or closes them when it cannot be opened) and closes every
// other descriptor. Throws Failure.
void keepOnlyDescriptors(std::initializer_list<platform::UniqueFd*> kept);

}  // namespace sandbox
