/*
 * Maps a file's pages for reading and gives them back exactly once, however the mapping is moved.
 */
#include "stream_reader/mapping.h"

#include <sys/mman.h>

namespace kobal::reader {

ReadOnlyMapping ReadOnlyMapping::map(int descriptor, std::size_t size) {
  if (size == 0) return {};
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  // MAP_FAILED is not null, so it must not reach data_, where anything but null counts as mapped.
  if (data == MAP_FAILED) return {};
  return ReadOnlyMapping(static_cast<const std::uint8_t*>(data), size);
}

ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
  if (this != &other) {
    // Takes over the old pages and unmaps them when the block ends.
    ReadOnlyMapping dropped(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ReadOnlyMapping::~ReadOnlyMapping() {
  // munmap takes a non-const pointer; the pages stay read-only.
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace kobal::reader
