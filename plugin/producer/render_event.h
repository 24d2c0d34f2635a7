// The per-frame path: a Submission is one frame request, granted for the applied
// presentation; the render event encodes a copy of the session's texture into a free
// staging buffer on the engine's command buffer; the completion handler publishes the
// staged frame into the stream file or counts it dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "producer/writer.h"

namespace producer {

struct Submission {
  std::shared_ptr<Writer> writer;  // the session current at creation
  std::uint64_t controlSequence;
  std::uint64_t presentationGeneration;
  std::uint64_t serial;  // 1 for the session's first Submission, then 2, 3, ...
};

// Scripts' thread. A new Submission for the applied presentation of the active
// session, or null. Takes `lock`.
Submission* createSubmission(std::uint64_t controlSequence, std::uint64_t presentationGeneration);

// Engine's render thread. Consumes `data` (a Submission, or null). Takes `lock`; never
// waits for the GPU.
void renderEvent(int eventID, void* data);

}  // namespace producer
