// The frame stream file: the one channel through which rendered frames leave the
// renderer. The producer writes it; the host maps it read-only. This header is the
// definition of the layout and of the sequence protocol, for both sides. It needs
// only the C++ standard library.
//
// Layout. A 4096-byte header, then three slots of `frameBytes` bytes each. All
// integers little-endian.
//
//   offset size field          contents
//   0      8    magic          "NAVFRM01", no terminator
//   8      4    version        1
//   12     4    width          pixels, 1..2048
//   16     4    height         pixels, 1..2048
//   20     4    stride         bytes per row: 4 * width rounded up to a multiple of 256
//   24     4    pixelOrder     1 = B,G,R,A (format 81); 2 = R,G,B,A (format 71)
//   28     4    flipY          0 or 1: whether the reader flips the image vertically
//   32     8    frameSequence  publication counter (atomic)
//   40     8    timestampNs    CLOCK_REALTIME of the newest publication (atomic)
//   48     4    producerPID    signed
//   52     4    slots          3
//   56     8    frameBytes     height * stride
//   64     4    ended          0 while the session runs, 1 once stopped (atomic)
//   68   4028   reserved       zero
//
// Slot k starts at 4096 + k * frameBytes and holds `height` rows of `stride` bytes,
// the texture's row 0 first, each row `width` pixels of 4 bytes followed by zero
// padding. The constant fields are written once, before "stream.json" names the file.
//
// Sequence protocol. One writer (the producer, serialised by its lock); readers in
// other processes take no lock. With s the last even value stored:
//
//   writer                                     reader
//   W1 store s+1 -> frameSequence (release)    R1 s = load frameSequence (acquire);
//   W2 full fence (seq_cst)                       0: no frame yet; odd: retry
//   W3 copy the frame into slot ((s+2)/2) % 3  R2 copy slot (s/2) % 3 and timestampNs
//   W4 store now -> timestampNs (release)      R3 acquire fence
//   W5 store s+2 -> frameSequence (release)    R4 s2 = load frameSequence
//   W6 wake frameSequence's waiters            R5 intact when s2 <= s + 4;
//                                                 the timestamp is the frame's own
//                                                 when s2 == s
//
// Waiting. A reader with nothing newer than s may sleep until the word changes
// (Linux: FUTEX_WAIT, not private, on the word's low 32 bits, expecting s's low half).
// W6 (FUTEX_WAKE, not private, on the same address, every waiter) follows W5 and the
// store of `ended`: the kernel checks the word and queues the waiter atomically with
// respect to the wake, so a reader that saw s before W5 either finds the word changed
// or is woken. W6 writes nothing; a reader must still bound its sleep, since a wake
// can be lost to a producer that dies between W5 and W6.
//
// W2 pairs with R3: a reader whose R4 still sees a value at most s+4 cannot have seen
// a byte of a publication that writes its slot, since the slot of s is next written
// by the publication that starts at s+5 and W2 orders that odd store before its
// bytes. W5 pairs with R1: a reader that loads s sees the complete slot and stamp
// that W3 and W4 wrote.
//
// W3 may copy with non-temporal (streaming) stores, which bypass the cache and are
// weakly ordered: on x86 they may pass earlier stores and be passed by later ones, a
// release store included. Such a copy is therefore bracketed by store fences of its
// own: W3a (store fence before the first streaming store) keeps W1 ahead of the
// frame's bytes, as W2 does for ordinary stores, and so pairs with R3 together with
// W2; W3b (store fence after the last streaming store) makes the bytes visible before
// W4 and W5, and so pairs with R1 as W5's release does for ordinary stores. The n-th frame of a
// session has frameSequence 2n and lies in slot n % 3. `ended` is stored 1 (release) when the
// session ends and never again 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kobal::stream {

inline constexpr char kMagic[8] = {'N', 'A', 'V', 'F', 'R', 'M', '0', '1'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kSlots = 3;
inline constexpr std::size_t kHeaderBytes = 4096;
inline constexpr std::uint32_t kMaxDimension = 2048;
inline constexpr std::uint32_t kPixelOrderBGRA = 1;
inline constexpr std::uint32_t kPixelOrderRGBA = 2;

inline constexpr const char* kDescriptorName = "stream.json";
inline constexpr const char* kStatusName = "status.json";
inline constexpr const char* kDescriptorSchema = "norvi.unity.avatar-stream.v1";
inline constexpr const char* kStatusSchema = "norvi.brisane.avatar-status.v1";

struct Geometry {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  std::uint64_t frameBytes;
  std::uint64_t fileBytes;
};

constexpr Geometry geometry(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t stride = (4 * width + 255) & ~std::uint32_t{255};
  const std::uint64_t frameBytes = std::uint64_t{height} * stride;
  return Geometry{width, height, stride, frameBytes, kHeaderBytes + kSlots * frameBytes};
}

constexpr std::size_t slotForSequence(std::uint64_t evenSequence) {
  return static_cast<std::size_t>((evenSequence / 2) % kSlots);
}

constexpr std::uint64_t slotOffset(std::size_t slot, std::uint64_t frameBytes) {
  return kHeaderBytes + slot * frameBytes;
}

// The header as it lies in the mapping (the platforms are little-endian).
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  std::uint32_t pixelOrder;
  std::uint32_t flipY;
  std::atomic<std::uint64_t> frameSequence;
  std::atomic<std::uint64_t> timestampNs;
  std::int32_t producerPID;
  std::uint32_t slots;
  std::uint64_t frameBytes;
  std::atomic<std::uint32_t> ended;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint64_t>) == 8);
static_assert(offsetof(Header, version) == 8);
static_assert(offsetof(Header, width) == 12);
static_assert(offsetof(Header, height) == 16);
static_assert(offsetof(Header, stride) == 20);
static_assert(offsetof(Header, pixelOrder) == 24);
static_assert(offsetof(Header, flipY) == 28);
static_assert(offsetof(Header, frameSequence) == 32);
static_assert(offsetof(Header, timestampNs) == 40);
static_assert(offsetof(Header, producerPID) == 48);
static_assert(offsetof(Header, slots) == 52);
static_assert(offsetof(Header, frameBytes) == 56);
static_assert(offsetof(Header, ended) == 64);
static_assert(sizeof(Header) <= kHeaderBytes);

inline Header* headerAt(void* mapping) { return static_cast<Header*>(mapping); }
inline const Header* headerAt(const void* mapping) { return static_cast<const Header*>(mapping); }

}  // namespace kobal::stream
