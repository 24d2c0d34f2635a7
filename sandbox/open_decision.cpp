#include "open_decision.h"

#include <fcntl.h>

namespace sandbox {

OpenDecision decideOpen(const Rules& rules, std::uint64_t flags, const std::string& path) {
  if (flags & O_PATH) return {rules.mayRead(path), false};
  // The new, nameless file is made in the folder the path names.
  if (flags & kTmpFile) return {rules.mayWrite(path), false};
  const auto access = flags & O_ACCMODE;
  if (access != O_WRONLY && !rules.mayRead(path)) return {false, false};
  if ((access != O_RDONLY || (flags & O_TRUNC)) && !rules.mayWriteData(path)) return {false, false};
  if ((flags & O_CREAT) && !rules.mayWrite(path)) {
    if (flags & O_EXCL) return {false, false};
    return {true, true};
  }
  return {true, false};
}

}  // namespace sandbox
