// The copy of a finished frame into its slot of the stream file. A slot is written
// once here and then read by another process, never by this core again, so from
// kStreamingMinBytes on, where the processor has them, stores that bypass the cache
// (non-temporal stores) do it: they do not read each destination line into the cache
// before writing it, nor push the frame out of it again. Smaller frames, and other
// processors, take memcpy. The choice is made once per process from the processor's
// features.
#pragma once

#include <cstddef>

namespace producer {

enum class CopyMethod { plain, sse2, avx2 };

// From this size on (1 MiB, 512 x 512 pixels) streaming stores pay.
inline constexpr std::size_t kStreamingMinBytes = std::size_t{1} << 20;

// Copies `bytes` bytes to `target` from `source` (which do not overlap) with the
// processor's best streaming copy for frames of kStreamingMinBytes or more, else
// with memcpy. Ordered like ordinary stores (see copyFrameWith).
void copyFrame(void* target, const void* source, std::size_t bytes) noexcept;

// The copy copyFrame picks for `bytes` on this processor.
CopyMethod copyMethodFor(std::size_t bytes) noexcept;

// One given copy, which this processor must have (copyMethodFor of a large size, or
// any below it). Streaming stores are weakly ordered, so a streaming copy is bracketed
// by store fences: every store before the call is visible before any byte of the
// copy, and every byte of the copy before any store after the call, as with memcpy.
void copyFrameWith(CopyMethod copy, void* target, const void* source, std::size_t bytes) noexcept;

}  // namespace producer
