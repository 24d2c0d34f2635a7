#include "producer/render_event.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "kobal/frame_stream.h"
#include "platform/clock.h"
#include "platform/fault_guard.h"
#include "platform/log.h"
#include "platform/sequence_wait.h"
#include "producer/clock.h"
#include "producer/frame_copy.h"
#include "producer/globals.h"
#include "producer/status.h"

namespace producer {
namespace {

constexpr double kActiveReportSpacingSeconds = 0.25;
constexpr std::uint32_t kFailuresBeforeReport = 3;

// Whether the frame was rendered for what the session shows now. Needs `lock`.
bool matches(const Submission& submission) {
  const Writer& writer = *submission.writer;
  return submission.writer == current && !writer.stopping && !writer.streamLost &&
         writer.presentationActive && writer.appliedControlSequence == submission.controlSequence &&
         writer.presentationGeneration == submission.presentationGeneration;
}

// The publish step of the sequence protocol (frame_stream.h, W1 to W5). Needs `lock`,
// which keeps it the only writer.
void publish(Writer& writer, const StagingBuffer& staging) {
  kobal::stream::Header* header = writer.header();
  const std::uint64_t s = writer.publishedSequence;
  header->frameSequence.store(s + 1, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  copyFrame(writer.slot(kobal::stream::slotForSequence(s + 2)), staging.buffer->contents(),
            static_cast<std::size_t>(writer.frameBytes));
  header->timestampNs.store(platform::wallClockNs(), std::memory_order_release);
  header->frameSequence.store(s + 2, std::memory_order_release);
  platform::wakeSequenceWaiters(header->frameSequence);
  writer.publishedSequence = s + 2;
}

void logGPUError(const platform::gpu::CommandBuffer& commandBuffer) {
  const char* domain = commandBuffer.errorDomain();
  char line[512];
  std::snprintf(line, sizeof line, "KobalFrames GPU completion: domain=%s code=%" PRId64,
                domain != nullptr ? domain : "(null)", commandBuffer.errorCode());
  platform::logLine(line);
}

// Runs once on the GPU's thread when the engine's command buffer has finished. It
// holds its own copy of the Submission, so the session outlives a stop until the GPU
// has released the handler.
class FrameCompletion final : public platform::gpu::CompletionHandler {
 public:
  FrameCompletion(const Submission& submission, std::uint32_t stagingIndex)
      : submission_(submission), stagingIndex_(stagingIndex) {}

  void completed(const platform::gpu::CommandBuffer& commandBuffer) override {
    if (commandBuffer.status() == platform::gpu::kStatusError) logGPUError(commandBuffer);
    const std::uint32_t outcome = commandBuffer.status();

    std::lock_guard guard(lock);
    Writer& writer = *submission_.writer;
    const bool stillMatches = matches(submission_);
    if (outcome != platform::gpu::kStatusCompleted) {
      ++writer.droppedFrames;
      if (stillMatches && ++writer.consecutiveGPUFailures >= kFailuresBeforeReport) {
        status(writer, kStateFailed, kErrorGraphicsUnavailable);
      }
    } else if (!stillMatches || submission_.serial <= writer.lastPublishedSerial) {
      // Never publish a frame older than one already published.
      ++writer.droppedFrames;
    } else {
      writer.consecutiveGPUFailures = 0;
      publish(writer, writer.stagingBuffers[stagingIndex_]);
      if (platform::fault_guard::lost(writer.mappingGuard)) {
        // The file was cut beneath the mapping: this frame went into zeros, and so
        // would every later one.
        writer.streamLost = true;
        ++writer.droppedFrames;
        status(writer, kStateFailed, kErrorStreamUnavailable);
      } else {
        writer.lastPublishedSerial = submission_.serial;
        ++writer.completedFrames;
        if (writer.firstFrameSequenceForControl == 0) {
          writer.firstFrameSequenceForControl = writer.publishedSequence;
          status(writer, kStateActive, "");
        } else if (monotonicSeconds() - writer.lastStatusTime >= kActiveReportSpacingSeconds) {
          status(writer, kStateActive, "");
        }
      }
    }
    writer.stagingBuffers[stagingIndex_].busy = false;
    --gpuCallbacks;
  }

 private:
  Submission submission_;
  std::uint32_t stagingIndex_;
};

// Encodes the copy and registers its completion, or answers false to drop the frame.
// Needs `lock`.
bool encodeFrame(const Submission& submission) {
  Writer& writer = *submission.writer;
  if (!matches(submission) || metal == nullptr) return false;
  std::uint32_t stagingIndex = 0;
  while (stagingIndex < writer.stagingBuffers.size() && writer.stagingBuffers[stagingIndex].busy) {
    ++stagingIndex;
  }
  if (stagingIndex == writer.stagingBuffers.size()) return false;  // never wait for the GPU

  // Allocated before any state changes, so that a failed allocation drops the frame
  // cleanly.
  std::unique_ptr<platform::gpu::CompletionHandler> handler =
      std::make_unique<FrameCompletion>(submission, stagingIndex);
  StagingBuffer& staging = writer.stagingBuffers[stagingIndex];
  const platform::gpu::FrameCopy copy{*writer.texture, writer.width,  writer.height,
                                      *staging.buffer, writer.stride, writer.frameBytes};
  // Dropped when the engine is not recording or no copy can be encoded; the handler
  // then never reaches the GPU. Its run needs `lock`, so it waits for the counts below.
  if (!metal->encodeCopy(copy, handler)) return false;
  staging.busy = true;
  ++gpuCallbacks;
  return true;
}

}  // namespace

Submission* createSubmission(std::uint64_t controlSequence, std::uint64_t presentationGeneration) {
  std::lock_guard guard(lock);
  if (!current || current->stopping || !current->presentationActive ||
      current->appliedControlSequence != controlSequence ||
      current->presentationGeneration != presentationGeneration) {
    return nullptr;
  }
  auto* submission = new Submission{current, controlSequence, presentationGeneration,
                                    current->submissionSerial + 1};
  current->submissionSerial = submission->serial;
  ++queuedSubmissions;
  return submission;
}

void renderEvent(int /*eventID*/, void* data) {
  if (data == nullptr) return;
  // Destroyed after the local reference below, and both after `lock` is released.
  std::unique_ptr<Submission> submission(static_cast<Submission*>(data));
  std::shared_ptr<Writer> writer = submission->writer;
  std::lock_guard guard(lock);
  --queuedSubmissions;
  bool encoded = false;
  try {
    encoded = encodeFrame(*submission);
  } catch (...) {
    // Out of memory for the handler: the frame is dropped like any other.
  }
  if (!encoded) ++writer->droppedFrames;
}

}  // namespace producer
