/*
 * Creates a new file, sizes it, maps it shared and writes every byte to bring its pages in.
 */
#include "warm_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace bench {

WarmMapping::WarmMapping(const std::string& path, std::size_t length) : length_(length) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  void* data = MAP_FAILED;
  // Sized before mapping: an empty file could be mapped too, but the memset below would fault on
  // its pages.
  if (::ftruncate(fd, static_cast<off_t>(length)) == 0) {
    data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (data == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  data_ = static_cast<std::uint8_t*>(data);
  std::memset(data_, 0, length_);
}

WarmMapping::~WarmMapping() { ::munmap(data_, length_); }

}  // namespace bench
