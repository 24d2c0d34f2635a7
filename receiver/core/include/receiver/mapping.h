// A whole file mapped read-only and shared, so that the producer's later stores show
// through. Move-only; unmapped when destroyed.
//
// The peer may shrink the file at any moment. Reads of the mapping never crash for
// that: a read that faults on a page the file no longer holds finds the whole mapping
// replaced with zeros, and the mapping reports itself lost from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace receiver {

class ReadOnlyMapping {
 public:
  ReadOnlyMapping() = default;
  // Maps `size` bytes of the open file `descriptor` from offset 0; empty on failure
  // (errno says why). The descriptor may be closed afterwards.
  static ReadOnlyMapping map(int descriptor, std::size_t size);

  ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        guard_(std::exchange(other.guard_, -1)) {}
  ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ~ReadOnlyMapping();

  explicit operator bool() const noexcept { return data_ != nullptr; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  // Whether a read found the file shorter than the mapping: every byte reads as zero
  // since, and what was read before that moment may be incomplete.
  bool lost() const noexcept;

 private:
  ReadOnlyMapping(const std::uint8_t* data, std::size_t size, int guard)
      : data_(data), size_(size), guard_(guard) {}
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int guard_ = -1;  // the mapping's entry with the fault guard
};

}  // namespace receiver
