// Several threads through the C tables at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gpu_standin/device.h"

namespace gpu_standin {
namespace {

// The counters are atomic because handlers update them away from the test's thread.
struct Tally {
  std::atomic<int> runs{0};
  std::atomic<int> disposes{0};
  std::atomic<int> wrongContents{0};
};

// The context of one completion handler. It holds its own share of the buffer, because the
// recording thread's handle may be gone when the handler runs.
struct CopyCheck {
  Tally* tally;
  Buffer buffer;
  std::uint8_t expected;
};

void checkCopy(void* context, KobalGpuCommandBuffer* commandBuffer) {
  auto* check = static_cast<CopyCheck*>(context);
  // Eight pixels fill bytes 0 to 31 of a row; byte 255 is the end of its padding and must still
  // hold the filler.
  const bool ok = commandBuffer->isa->status(commandBuffer) == KOBAL_GPU_STATUS_COMPLETED &&
                  check->buffer.contents()[0] == check->expected &&
                  check->buffer.contents()[255] == kBufferFiller;
  if (!ok) check->tally->wrongContents.fetch_add(1);
  check->tally->runs.fetch_add(1);
}

void disposeCheck(void* context) {
  auto* check = static_cast<CopyCheck*>(context);
  // The tally is reached through `check`, so it is counted before the delete. This is where the
  // context made with `new` ends.
  check->tally->disposes.fetch_add(1);
  delete check;
}

TEST(Concurrency, ThreadsRecordCommitAndShareObjects) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  Device device;
  Tally tally;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&device, &tally, i] {
      // Each thread draws into a texture of its own and copies it out; all share the
      // device and its threads.
      Texture texture = device.newTexture({.width = 8, .height = 2});
      for (int round = 0; round < kRounds; ++round) {
        // Values run from 1 to 250, and neighbouring rounds differ, so a copy of the previous
        // round's drawing is noticed. Thread 1 in round 60 gets 1 + 260 % 250 = 11.
        const auto value = static_cast<std::uint8_t>(1 + (i * kRounds + round) % 250);
        Buffer buffer = device.newBuffer(512);
        CommandBuffer commandBuffer = device.newCommandBuffer();
        commandBuffer.draw(texture, [value](const Pixels& target) {
          std::memset(target.data, value, target.rowBytes() * target.height);
        });
        commandBuffer.endEncoder();
        KobalGpuCommandBuffer* c = commandBuffer.native();
        KobalGpuBlitEncoder* e = c->isa->blitCommandEncoder(c);
        e->isa->copyFromTexture(e, texture.native(), 0, 0, 0, 0, 0, 8, 2, 1, buffer.native(), 0,
                                256, 512);
        e->isa->endEncoding(e);
        c->isa->addCompletedHandler(c, checkCopy, new CopyCheck{&tally, buffer.share(), value},
                                    disposeCheck);
        // Another thread's retain and release race with the GPU's own.
        std::thread other([c] {
          c->isa->retain(c);
          c->isa->release(c);
        });
        commandBuffer.commit();
        // The other thread holds only the raw pointer, so it must finish before `commandBuffer`
        // leaves scope.
        other.join();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The threads are joined first, so every commit precedes the drain and the counts must be
  // exactly 4 * 200 = 800. The drain also keeps handlers from touching `tally` after it is
  // destroyed.
  device.drain();
  EXPECT_EQ(tally.runs.load(), kThreads * kRounds);
  EXPECT_EQ(tally.disposes.load(), kThreads * kRounds);
  EXPECT_EQ(tally.wrongContents.load(), 0);
}

}  // namespace
}  // namespace gpu_standin
