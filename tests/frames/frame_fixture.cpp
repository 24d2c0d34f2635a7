/*
 * Drives the plug-in through a session and single frames, then reads the outcome back from the
 * mapped stream file and from status.json. A test calls startSession first: it creates the mapping
 * that frameSequence and slotHolds read, and stores the sequence and generation that renderCurrent
 * and reportNow pass on.
 */
#include "frame_fixture.h"

#include <cstring>

#include "gpu_standin/engine_interfaces.h"
#include "kobal/frame_stream.h"

namespace kobal::test {

void FrameTest::SetUp() {
  SessionTest::SetUp();
  texture_ = makeTexture(kWidth, kHeight);
}

void FrameTest::TearDown() {
  stream_.reset();
  SessionTest::TearDown();
}

void FrameTest::startSession(std::uint64_t sequence, std::uint64_t generation) {
  // A failed ASSERT leaves only this function, with stream_ still null.
  ASSERT_TRUE(configure(dir_, texture_));
  stream_ = std::make_unique<MappedFile>(streamPath(dir_));
  sequence_ = sequence;
  generation_ = generation;
  plugin_.setPresentation(sequence, generation, 1);
}

gpu_standin::CommandBuffer FrameTest::render(void* submission, std::uint8_t fill,
                                             Completion completion) {
  auto commandBuffer = device_.newCommandBuffer();
  commandBuffer.draw(texture_, [fill](const gpu_standin::Pixels& pixels) {
    std::memset(pixels.data, fill, pixels.rowBytes() * pixels.height);
  });
  // heldFailed takes this branch and the next; both are settled before the commit.
  if (completion == Completion::held || completion == Completion::heldFailed) {
    commandBuffer.holdCompletion();
  }
  if (completion == Completion::failed || completion == Completion::heldFailed) {
    commandBuffer.failWith(kErrorDomain, kErrorCode);
  }
  // The render event has to run between begin and end, while this buffer is the one being
  // recorded.
  gpu_standin::engine::beginRecording(commandBuffer);
  plugin_.getRenderEvent()(0, submission);
  gpu_standin::engine::endRecording();
  commandBuffer.commit();
  return commandBuffer;
}

gpu_standin::CommandBuffer FrameTest::renderCurrent(std::uint8_t fill, Completion completion) {
  void* submission = plugin_.createSubmission(sequence_, generation_);
  EXPECT_NE(submission, nullptr);
  return render(submission, fill, completion);
}

std::uint64_t FrameTest::frameSequence() const {
  return stream::headerAt(stream_->data())->frameSequence.load(std::memory_order_acquire);
}

bool FrameTest::slotHolds(std::size_t slot, std::uint8_t fill) const {
  const auto shape = stream::geometry(kWidth, kHeight);
  const std::uint8_t* base = stream_->data() + stream::slotOffset(slot, shape.frameBytes);
  for (std::uint32_t row = 0; row < kHeight; ++row) {
    for (std::uint32_t byte = 0; byte < shape.stride; ++byte) {
      // With a width of 3, bytes 0 to 11 of a row must equal fill and the padding from byte 12 on
      // must be zero.
      const std::uint8_t expected = byte < kWidth * 4 ? fill : 0;
      if (base[row * shape.stride + byte] != expected) return false;
    }
  }
  return true;
}

std::unique_ptr<JsonFile> FrameTest::reportNow() {
  // The raised sequence is kept, so a later call goes higher again.
  plugin_.setPresentation(++sequence_, generation_, 0);
  return std::make_unique<JsonFile>(dir_.file("status.json"));
}

}  // namespace kobal::test
