// A file of a given length, mapped shared for writing and written once all over, so
// that no page fault falls into a timed copy. Not copyable; unmapped when destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

class WarmMapping {
 public:
  WarmMapping(const std::string& path, std::size_t length);
  WarmMapping(const WarmMapping&) = delete;
  WarmMapping& operator=(const WarmMapping&) = delete;
  ~WarmMapping();
  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t length_;
};

}  // namespace bench
