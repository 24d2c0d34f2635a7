#include "producer/frame_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace producer {
namespace {

#if defined(__x86_64__)

// Streaming stores need an aligned target: the head up to the first `width` boundary
// and the tail after the last whole step of four stores go through memcpy, which
// leaves them in the cache like any store. Slots start on 256-byte boundaries and hold
// whole rows of 256-byte multiples, so for them both are empty.
struct Split {
  std::size_t head;
  std::size_t body;
};

Split split(const void* target, std::size_t bytes, std::size_t width) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(target);
  std::size_t head = (width - address % width) % width;
  if (head > bytes) head = bytes;
  return {head, (bytes - head) / (4 * width) * (4 * width)};
}

// SSE2 is part of every x86-64 processor: 16-byte streaming stores, four per step.
void streamSSE2(unsigned char* target, const unsigned char* source, std::size_t bytes) noexcept {
  const auto [head, body] = split(target, bytes, 16);
  std::memcpy(target, source, head);
  // Orders the stores before the call (the odd frame sequence) before the streaming
  // stores: x86 lets streaming stores pass earlier stores, and the locked instruction
  // that compilers emit for a full fence is not documented to hold them back.
  _mm_sfence();
  for (std::size_t at = head; at < head + body; at += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + at), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + at + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + at + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + at + 48), d);
  }
  // Makes the streamed bytes visible before any later store: the release stores of
  // the frame's timestamp and even sequence, with which a reader's acquire load of
  // the sequence pairs.
  _mm_sfence();
  std::memcpy(target + head + body, source + head + body, bytes - head - body);
}

__attribute__((target("avx2"))) void streamAVX2(unsigned char* target, const unsigned char* source,
                                                std::size_t bytes) noexcept {
  const auto [head, body] = split(target, bytes, 32);
  std::memcpy(target, source, head);
  _mm_sfence();  // as in streamSSE2
  for (std::size_t at = head; at < head + body; at += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at + 96));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target + at), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target + at + 32), b);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target + at + 64), c);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target + at + 96), d);
  }
  _mm_sfence();  // as in streamSSE2
  std::memcpy(target + head + body, source + head + body, bytes - head - body);
}

CopyMethod bestStreamingCopy() noexcept {
  static const CopyMethod best = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? CopyMethod::avx2 : CopyMethod::sse2;
  }();
  return best;
}

#else

CopyMethod bestStreamingCopy() noexcept { return CopyMethod::plain; }

#endif

}  // namespace

CopyMethod copyMethodFor(std::size_t bytes) noexcept {
  return bytes < kStreamingMinBytes ? CopyMethod::plain : bestStreamingCopy();
}

void copyFrameWith(CopyMethod copy, void* target, const void* source, std::size_t bytes) noexcept {
  auto* to = static_cast<unsigned char*>(target);
  const auto* from = static_cast<const unsigned char*>(source);
  switch (copy) {
#if defined(__x86_64__)
    case CopyMethod::avx2: streamAVX2(to, from, bytes); return;
    case CopyMethod::sse2: streamSSE2(to, from, bytes); return;
#endif
    default: std::memcpy(to, from, bytes); return;
  }
}

void copyFrame(void* target, const void* source, std::size_t bytes) noexcept {
  copyFrameWith(copyMethodFor(bytes), target, source, bytes);
}

}  // namespace producer
