#include "producer/writer.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/fault_guard.h"
#include "platform/paths.h"

namespace producer {

Writer::~Writer() {
  platform::fault_guard::withdraw(mappingGuard);
  if (mapping != nullptr) ::munmap(mapping, static_cast<std::size_t>(mappingLength));
  if (!streamFile.empty()) {
    ::unlink(platform::paths::join(directory, streamFile).c_str());
  }
  // The members then release the staging buffers (2, 1, 0), the texture and the
  // strings, in reverse order of declaration.
}

}  // namespace producer
