// Writer: the record of one producer session. It owns the frame stream file (its
// mapping and its name), the three staging buffers the GPU copies frames into, the
// presentation state every frame is checked against and the counters the status
// reports show.
//
// A Writer lives in a std::shared_ptr. References are held by `current`, by every
// Submission not yet consumed and by every registered GPU completion handler. The
// last reference runs the teardown on whatever thread drops it, possibly with `lock`
// held, so the teardown never takes `lock`.
//
// Fields up to `flipY` are filled by the configuring call before the Writer becomes
// visible to another thread and never change afterwards. The `busy` flags and the
// fields from `stopping` on change only under `lock`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kobal/frame_stream.h"
#include "platform/gpu.h"

namespace producer {

struct StagingBuffer {
  std::unique_ptr<platform::gpu::Buffer> buffer;  // frameBytes bytes, shared storage
  bool busy = false;                              // a copy into it is outstanding
};

struct Writer {
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Teardown: unmap, remove the file it created, then release the staging buffers
  // (2, 1, 0), the texture and the strings, in that order (member order below).
  ~Writer();

  kobal::stream::Header* header() const { return kobal::stream::headerAt(mapping); }
  unsigned char* slot(std::size_t index) const {
    return static_cast<unsigned char*>(mapping) + kobal::stream::slotOffset(index, frameBytes);
  }

  std::string directory;
  std::string streamFile;  // empty until the file has been created
  std::string sessionID;
  std::string buildID;
  std::string producerMark;  // recorded on every file the session creates (leftovers.h)
  std::unique_ptr<platform::gpu::Texture> texture;
  std::array<StagingBuffer, 3> stagingBuffers;
  void* mapping = nullptr;
  std::uint64_t mappingLength = 0;
  int mappingGuard = -1;  // the mapping's entry in the fault guard (platform/fault_guard.h)
  std::uint64_t frameBytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t pixelOrder = 0;
  std::uint32_t flipY = 0;

  bool stopping = false;
  bool presentationActive = false;
  std::uint64_t appliedControlSequence = 0;
  std::uint64_t presentationGeneration = 0;
  std::uint64_t submissionSerial = 0;
  std::uint64_t lastPublishedSerial = 0;
  std::uint64_t publishedSequence = 0;
  std::uint64_t firstFrameSequenceForControl = 0;
  std::uint64_t droppedFrames = 0;
  std::uint64_t completedFrames = 0;
  std::uint32_t consecutiveGPUFailures = 0;
  double lastStatusTime = 0.0;
  // Another process cut the frame stream file: nothing more is published into it.
  bool streamLost = false;
};

}  // namespace producer
