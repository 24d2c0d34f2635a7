/*
 * Maps a whole file shared and read-only for the life of the object.
 */
#include "support/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace test {

MappedFile::MappedFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw std::runtime_error("cannot open " + path);
  struct stat info {};
  ::fstat(descriptor, &info);
  size_ = static_cast<std::size_t>(info.st_size);
  // The mapping outlives its descriptor, which can be closed at once. mmap rejects a length of 0,
  // so an empty file ends in the "cannot map" error.
  void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, descriptor, 0);
  ::close(descriptor);
  if (mapping == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  data_ = static_cast<const std::uint8_t*>(mapping);
}

MappedFile::~MappedFile() { ::munmap(const_cast<std::uint8_t*>(data_), size_); }

}  // namespace test
