// A file mapped read-only for inspection, the way the host maps the frame stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

class MappedFile {
 public:
  explicit MappedFile(const std::string& path);  // throws when it cannot be mapped
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace test
