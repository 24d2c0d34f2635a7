/*
 * Plays the producer for the reader's tests. The constructor creates a zero-filled stream file,
 * maps it shared, fills in the header and then writes the matching descriptor. Each `publish`
 * writes one frame through that mapping and moves the header's sequence on by two, so a reader of
 * the same file sees it as it would a real producer's.
 */
#include "stream_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/sequence_wait.h"
#include "support/json_object.h"

namespace test {

// Values are raw JSON text, so strings bring their own quotes; `shape.file` is not escaped.
std::string descriptorText(const StreamShape& shape,
                           const std::map<std::string, std::string>& overrides) {
  const auto g = kobal::stream::geometry(shape.width, shape.height);
  const JsonObject descriptor = {
      {"schema", std::string("\"") + kobal::stream::kDescriptorSchema + "\""},
      {"file", "\"" + shape.file + "\""},
      {"producerPID", std::to_string(shape.producerPID)},
      {"width", std::to_string(shape.width)},
      {"height", std::to_string(shape.height)},
      {"stride", std::to_string(g.stride)},
      {"pixelOrder", std::to_string(shape.pixelOrder)},
      {"flipY", shape.flipY ? "true" : "false"},
      {"slots", "3"},
  };
  return descriptor.changed(overrides).text();
}

StreamFiles::StreamFiles(const TempDir& dir, const StreamShape& shape)
    : dir_(dir), shape_(shape), geometry_(kobal::stream::geometry(shape.width, shape.height)) {
  // O_EXCL makes a second object with the same file name in one folder throw.
  const int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path());
  const auto length = static_cast<std::size_t>(geometry_.fileBytes);
  void* mapping = MAP_FAILED;
  // The file needs its full length before the mapping is touched, since access to pages past its
  // end raises SIGBUS. The new bytes are zero, so `frameSequence` and `ended` start at 0.
  if (::ftruncate(fd, static_cast<off_t>(length)) == 0) {
    mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  // Also reached when ftruncate failed, as `mapping` then keeps its first value.
  if (mapping == MAP_FAILED) throw std::runtime_error("cannot map " + path());
  mapping_ = mapping;

  kobal::stream::Header& h = header();
  std::memcpy(h.magic, kobal::stream::kMagic, sizeof h.magic);
  h.version = kobal::stream::kVersion;
  h.width = shape.width;
  h.height = shape.height;
  h.stride = geometry_.stride;
  h.pixelOrder = shape.pixelOrder;
  h.flipY = shape.flipY ? 1 : 0;
  h.producerPID = shape.producerPID;
  h.slots = kobal::stream::kSlots;
  h.frameBytes = geometry_.frameBytes;
  writeFile(descriptorPath(), descriptorText(shape));
}

StreamFiles::~StreamFiles() { ::munmap(mapping_, static_cast<std::size_t>(geometry_.fileBytes)); }

std::uint8_t* StreamFiles::slot(std::size_t index) {
  return static_cast<std::uint8_t*>(mapping_) +
         kobal::stream::slotOffset(index, geometry_.frameBytes);
}

// The timestamp grows with the sequence: the first frame adds 0, the second 2.
void StreamFiles::publish(std::uint8_t fill) {
  publish([fill](std::uint32_t) { return fill; },
          1'700'000'000'000'000'000 + header().frameSequence.load());
}

void StreamFiles::publish(const std::function<std::uint8_t(std::uint32_t row)>& rowFill,
                          std::uint64_t timestampNs) {
  kobal::stream::Header& h = header();
  // Even at rest, odd during a write: the first frame goes 0, 1, 2. Load and store are separate
  // steps, so only one thread may publish at a time.
  const std::uint64_t s = h.frameSequence.load();
  h.frameSequence.store(s + 1, std::memory_order_release);
  // The release store alone would let the pixel writes below become visible before the odd
  // sequence.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::uint8_t* target = slot(kobal::stream::slotForSequence(s + 2));
  // Only the pixels are written: at width 5, 20 bytes of each 256-byte row.
  for (std::uint32_t row = 0; row < shape_.height; ++row) {
    std::memset(target + std::size_t{row} * geometry_.stride, rowFill(row),
                std::size_t{shape_.width} * 4);
  }
  h.timestampNs.store(timestampNs, std::memory_order_release);
  h.frameSequence.store(s + 2, std::memory_order_release);
  // Woken after the store, so that a waiter finds the new sequence.
  platform::wakeSequenceWaiters(h.frameSequence);
}

}  // namespace test
