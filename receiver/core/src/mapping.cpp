#include "receiver/mapping.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/fault_guard.h"

namespace receiver {

ReadOnlyMapping ReadOnlyMapping::map(int descriptor, std::size_t size) {
  if (size == 0) return {};
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  if (data == MAP_FAILED) return {};
  // Only a mapping that a shrinking file cannot turn into a crash is handed out.
  const int guard = platform::fault_guard::enroll(data, size, platform::fault_guard::Access::read);
  if (guard < 0) {
    ::munmap(data, size);
    errno = EMFILE;
    return {};
  }
  return ReadOnlyMapping(static_cast<const std::uint8_t*>(data), size, guard);
}

ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
  if (this != &other) {
    ReadOnlyMapping dropped(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guard_ = std::exchange(other.guard_, -1);
  }
  return *this;
}

ReadOnlyMapping::~ReadOnlyMapping() {
  if (data_ == nullptr) return;
  platform::fault_guard::withdraw(guard_);
  // munmap takes a non-const pointer; the pages stay read-only.
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

bool ReadOnlyMapping::lost() const noexcept { return platform::fault_guard::lost(guard_); }

}  // namespace receiver
