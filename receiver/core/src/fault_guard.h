// Survival of the reader's mappings when the peer shrinks the file beneath them.
//
// A read of a mapped page that lies beyond the end of a truncated file raises SIGBUS.
// The reader's mappings are enrolled here; one process-wide handler, installed with
// the first enrolment, answers a fault at an address inside an enrolled range by
// mapping anonymous zero pages over the whole range and marking it lost, and then
// returns, so that the faulting read runs again and reads zeros. Every other SIGBUS
// (another address, or one sent by a process) goes to the handler that was there
// before, or ends the process as it would have without this one.
//
// The table of ranges is a fixed array of lock-free entries, so that the handler can
// search it on any thread at any moment; several readers on several threads enrol,
// fault and withdraw at once.
#pragma once

#include <cstddef>

namespace receiver::fault_guard {

// An entry of the table; -1 when none is free.
int enroll(const void* data, std::size_t size) noexcept;

// Removes the entry, waiting for a repair of its range that is under way. The range
// may be unmapped afterwards.
void withdraw(int entry) noexcept;

// Whether a fault has replaced the entry's range with zeros.
bool lost(int entry) noexcept;

}  // namespace receiver::fault_guard
