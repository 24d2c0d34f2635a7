// Survival of a process's shared file mappings when another process cuts the file
// beneath them.
//
// A read or a write of a mapped page that lies beyond the end of a truncated file
// raises SIGBUS. Mappings are enrolled here; one process-wide handler, installed with
// the first enrolment, answers a fault at an address inside an enrolled range by
// mapping anonymous zero pages over the whole range (writable when the range was) and
// marking it lost, and then returns, so that the faulting access runs again on zeros.
// Every other SIGBUS (another address, or one sent by a process) goes to the handler
// that was there before, or ends the process as it would have without this one.
//
// The table of ranges is a fixed array of lock-free entries, so that the handler can
// search it on any thread at any moment; several mappings on several threads enrol,
// fault and withdraw at once. POSIX (sigaction, mmap); the same on macOS and Linux.
#pragma once

#include <cstddef>

namespace platform::fault_guard {

enum class Access { read, readWrite };

// An entry of the table for the range of `size` bytes at `data`, mapped with
// `access`; -1 when none is free or the handler cannot be installed.
int enroll(const void* data, std::size_t size, Access access) noexcept;

// Removes the entry, waiting for a repair of its range that is under way. The range
// may be unmapped afterwards. An entry of -1 is ignored.
void withdraw(int entry) noexcept;

// Whether a fault has replaced the entry's range with zeros.
bool lost(int entry) noexcept;

}  // namespace platform::fault_guard
