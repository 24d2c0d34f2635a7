// Room on disk for a file that is written through a shared mapping. A page of such a
// file that the file system cannot allocate when it is first written kills the
// writer with SIGBUS, so the space is taken when the file is made, where a full file
// system is an ordinary failure, and the pages are faulted in there too, so that the
// first frames do not pay for them.
// macOS: fcntl F_PREALLOCATE and ftruncate; a write to each page. Linux:
// posix_fallocate; madvise MADV_POPULATE_WRITE (Linux 5.14 and later).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::files {

// Allocates every block of the first `length` bytes of the file open on `fd` and makes
// it at least that long; bytes never written read as zero. 0 on success, else the
// errno (ENOSPC, EDQUOT, EFBIG ...); a failure may leave the file longer or
// partly allocated.
int reserveSpace(int fd, std::uint64_t length) noexcept;

// Faults in every page of a shared, writable mapping of a file whose space is
// reserved, without changing a byte of it: the cost of the first write of each page,
// paid here once. A best effort; where the system cannot, the first writes pay.
void prefaultForWriting(void* address, std::size_t length) noexcept;

}  // namespace platform::files
