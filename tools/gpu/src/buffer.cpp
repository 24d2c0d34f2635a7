/*
 * Implements buffers as reference-counted objects behind a table of C functions. makeBuffer checks
 * the request, takes one buffer from the device's allowance, then allocates and fills the bytes;
 * the caller owns the first reference. The table entries and the Buffer wrapper reach the same
 * object through asObject, and the last release deletes it. Each buffer shares ownership of the
 * device state, so it may outlive the Device.
 */
#include <cstring>
#include <new>

#include "gpu_standin/buffer.h"
#include "objects.h"

namespace gpu_standin {
namespace detail {
namespace {

void bufferRetain(KobalGpuBuffer* buffer) { retainObject(asObject(buffer)); }
void bufferRelease(KobalGpuBuffer* buffer) { releaseObject(asObject(buffer)); }
void* bufferContents(KobalGpuBuffer* buffer) { return asObject(buffer)->contents.get(); }
std::uint64_t bufferLength(KobalGpuBuffer* buffer) { return asObject(buffer)->length; }

constexpr KobalGpuBufferClass kBufferClass = {bufferRetain, bufferRelease, bufferContents,
                                              bufferLength};

// Takes one buffer from the device's allowance; false when refused.
bool takeAllowance(DeviceState& device) {
  std::lock_guard guard(device.mutex);
  // No value means no limit. A limit of 2 lets two calls through and refuses the third.
  if (!device.buffersLeft) return true;
  if (*device.buffersLeft == 0) return false;
  --*device.buffersLeft;
  return true;
}

}  // namespace

BufferObject::BufferObject(std::shared_ptr<DeviceState> owner,
                           std::unique_ptr<std::uint8_t[]> bytes, std::uint64_t size)
    : KobalGpuBuffer{&kBufferClass},
      device(std::move(owner)),
      contents(std::move(bytes)),
      length(size) {}

BufferObject* asObject(KobalGpuBuffer* buffer) { return static_cast<BufferObject*>(buffer); }

void retainObject(BufferObject* buffer) {
  // Relaxed is enough: the caller already holds a reference, so the object cannot go away
  // meanwhile.
  buffer->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseObject(BufferObject* buffer) {
  // The acquire and release order makes what other threads wrote before their own release visible
  // to the thread that deletes.
  if (buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete buffer;
}

BufferObject* makeBuffer(DeviceState& device, std::uint64_t length, std::uint64_t options) {
  if (length == 0 || options != 0 || length > SIZE_MAX) return nullptr;
  // Taken before the allocation, so a buffer that then fails for lack of memory still counts
  // against the limit.
  if (!takeAllowance(device)) return nullptr;
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow)
                                            std::uint8_t[static_cast<std::size_t>(length)]);
  if (!bytes) return nullptr;
  // Unspecified contents, never zero: whoever needs zeros must clear them.
  std::memset(bytes.get(), kBufferFiller, static_cast<std::size_t>(length));
  return new (std::nothrow) BufferObject(device.shared_from_this(), std::move(bytes), length);
}

}  // namespace detail

Buffer Buffer::retain(KobalGpuBuffer* buffer) {
  return Buffer(Reference<KobalGpuBuffer>::retain(buffer));
}

Buffer Buffer::adopt(KobalGpuBuffer* buffer) {
  return Buffer(Reference<KobalGpuBuffer>::adopt(buffer));
}

Buffer Buffer::share() const { return Buffer(ref_.share()); }

std::uint8_t* Buffer::contents() const { return detail::asObject(ref_.get())->contents.get(); }

std::uint64_t Buffer::length() const { return detail::asObject(ref_.get())->length; }

std::uint32_t Buffer::referenceCount() const {
  return detail::asObject(ref_.get())->references.load(std::memory_order_acquire);
}

}  // namespace gpu_standin
