// Shared-storage buffers of the GPU stand-in. A new buffer's bytes are not cleared:
// they hold a non-zero filler pattern, so that a user who relies on zeroed memory is
// caught.
#pragma once

#include <cstdint>

#include "gpu_standin/reference.h"
#include "kobal/gpu_abi.h"

namespace gpu_standin {

// The byte that fills a new buffer.
inline constexpr std::uint8_t kBufferFiller = 0xA5;

class Buffer {
 public:
  Buffer() = default;
  static Buffer retain(KobalGpuBuffer* buffer);
  // Takes over the reference of a buffer that a "new" entry returned.
  static Buffer adopt(KobalGpuBuffer* buffer);

  explicit operator bool() const { return static_cast<bool>(ref_); }
  KobalGpuBuffer* native() const { return ref_.get(); }
  Buffer share() const;

  std::uint8_t* contents() const;
  std::uint64_t length() const;
  std::uint32_t referenceCount() const;

 private:
  explicit Buffer(Reference<KobalGpuBuffer> ref) : ref_(std::move(ref)) {}
  Reference<KobalGpuBuffer> ref_;
};

}  // namespace gpu_standin
