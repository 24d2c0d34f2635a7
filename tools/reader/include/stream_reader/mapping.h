// A whole file mapped read-only and shared, so that the producer's later stores show
// through. Move-only; unmapped when destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kobal::reader {

class ReadOnlyMapping {
 public:
  ReadOnlyMapping() = default;
  // Maps `size` bytes of the open file `descriptor` from offset 0; empty on failure
  // (errno says why). The descriptor may be closed afterwards.
  static ReadOnlyMapping map(int descriptor, std::size_t size);

  ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ~ReadOnlyMapping();

  explicit operator bool() const noexcept { return data_ != nullptr; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  ReadOnlyMapping(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kobal::reader
