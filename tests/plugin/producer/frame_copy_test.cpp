// The frame copy: every copy this processor has, at the sizes and alignments around
// the boundaries of its streaming steps, copies exactly the bytes asked and nothing
// beside them; and which copy a frame of a given size gets.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "producer/frame_copy.h"

namespace producer {
namespace {

// The copies this processor has: plain, then every streaming copy up to its best.
std::vector<CopyMethod> availableCopies() {
  std::vector<CopyMethod> copies;
  for (CopyMethod copy : {CopyMethod::plain, CopyMethod::sse2, CopyMethod::avx2}) {
    if (copy <= copyMethodFor(kStreamingMinBytes)) copies.push_back(copy);
  }
  return copies;
}

TEST(FrameCopy, CopiesExactlyTheBytesAtEverySizeAndAlignment) {
  constexpr std::size_t guard = 64;
  // clang-format off
  const std::size_t sizes[] = {0,   1,    15,   16,   63,
                               64,  127,  128,  129,  4096 + 7,
                               kStreamingMinBytes - 1, kStreamingMinBytes,
                               kStreamingMinBytes + 200};
  // clang-format on
  const std::size_t targetOffsets[] = {0, 1, 17, 32};
  const std::size_t sourceOffsets[] = {0, 3};
  std::vector<unsigned char> source(kStreamingMinBytes + 256 + guard);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<unsigned char>(i * 131 + 7);
  // 64-byte aligned, so that the target offsets are the alignments they name.
  std::vector<unsigned char> storage(source.size() + 2 * guard + 64);
  unsigned char* const base =
      storage.data() + (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64);

  for (CopyMethod copy : availableCopies()) {
    for (std::size_t bytes : sizes) {
      for (std::size_t targetOffset : targetOffsets) {
        for (std::size_t sourceOffset : sourceOffsets) {
          std::memset(storage.data(), 0xEE, storage.size());
          unsigned char* target = base + guard + targetOffset;
          copyFrameWith(copy, target, source.data() + sourceOffset, bytes);
          SCOPED_TRACE(testing::Message()
                       << "copy " << static_cast<int>(copy) << ", " << bytes << " bytes, target +"
                       << targetOffset << ", source +" << sourceOffset);
          ASSERT_EQ(std::memcmp(target, source.data() + sourceOffset, bytes), 0);
          for (const unsigned char* p = storage.data(); p != storage.data() + storage.size(); ++p) {
            if (p == target) p += bytes;
            if (p == storage.data() + storage.size()) break;
            ASSERT_EQ(*p, 0xEE) << "byte " << (p - target) << " from the target was written";
          }
        }
      }
    }
  }
}

TEST(FrameCopy, StreamsFromOneMebibyteWhereTheProcessorCan) {
  EXPECT_EQ(copyMethodFor(0), CopyMethod::plain);
  EXPECT_EQ(copyMethodFor(kStreamingMinBytes - 1), CopyMethod::plain);
#if defined(__x86_64__)
  const CopyMethod best = __builtin_cpu_supports("avx2") ? CopyMethod::avx2 : CopyMethod::sse2;
#else
  const CopyMethod best = CopyMethod::plain;
#endif
  EXPECT_EQ(copyMethodFor(kStreamingMinBytes), best);
  EXPECT_EQ(copyMethodFor(std::size_t{16} << 20), best);
}

}  // namespace
}  // namespace producer
