#include "platform/file_space.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>

namespace platform::files {

int reserveSpace(int fd, std::uint64_t length) noexcept {
  // Where the file system cannot allocate ahead, the C library writes a zero into
  // every block instead, which reserves the same space.
  int result = 0;
  do {
    result = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  } while (result == EINTR);
  return result;
}

void prefaultForWriting(void* address, std::size_t length) noexcept {
  // One call maps every page writable, as a first write to each would, without
  // touching the data. A best effort: where it fails, the first writes fault as usual.
  (void)::madvise(address, length, MADV_POPULATE_WRITE);
}

}  // namespace platform::files
