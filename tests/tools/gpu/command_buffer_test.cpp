// Command buffers: in-order execution, status, completion handlers, faults.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gpu_standin/device.h"
#include "handler_probe.h"

namespace gpu_standin {
namespace {

using test::HandlerProbe;

// Copies the whole of `texture` into `buffer` at `bytesPerRow` through the C table.
void encodeCopy(const CommandBuffer& commandBuffer, const Texture& texture, const Buffer& buffer,
                std::uint64_t bytesPerRow) {
  // Calls go through the function table behind `isa`, and the object is passed again as the first
  // argument.
  KobalGpuCommandBuffer* c = commandBuffer.native();
  KobalGpuBlitEncoder* encoder = c->isa->blitCommandEncoder(c);
  // A fatal assertion in a helper returns from the helper only; the calling test carries on and is
  // marked as failed.
  ASSERT_NE(encoder, nullptr);
  const TextureDescriptor d = texture.descriptor();
  // The last argument spans all the rows copied: 256 * 2 = 512 bytes for a texture of two rows.
  encoder->isa->copyFromTexture(encoder, texture.native(), 0, 0, 0, 0, 0, d.width, d.height, 1,
                                buffer.native(), 0, bytesPerRow, bytesPerRow * d.height);
  // Without this the encoder would stay open, the next draw would be refused, and a commit would
  // end in error.
  encoder->isa->endEncoding(encoder);
}

DrawWork fillWith(std::uint8_t value) {
  // The value is captured by copy because the work runs after this function has returned.
  return [value](const Pixels& target) {
    std::memset(target.data, value, target.rowBytes() * target.height);
  };
}

// Nothing runs while it is recorded, so each copy gets a buffer of its own: `first` can hold 0x11
// only if its copy ran between the two draws, and `third` shows that the texture's contents carry
// over to the next command buffer.
TEST(CommandBuffer, WorkRunsInRecordedAndCommitOrder) {
  Device device;
  Texture texture = device.newTexture({.width = 4, .height = 2});
  Buffer first = device.newBuffer(256 * 2);
  Buffer second = device.newBuffer(256 * 2);
  Buffer third = device.newBuffer(256 * 2);

  // One command buffer: draw, copy, draw again. Another: copy what the last draw left.
  CommandBuffer a = device.newCommandBuffer();
  ASSERT_TRUE(a.draw(texture, fillWith(0x11)));
  a.endEncoder();
  encodeCopy(a, texture, first, 256);
  ASSERT_TRUE(a.draw(texture, fillWith(0x22)));
  a.endEncoder();
  encodeCopy(a, texture, second, 256);
  CommandBuffer b = device.newCommandBuffer();
  encodeCopy(b, texture, third, 256);
  EXPECT_EQ(a.status(), KOBAL_GPU_STATUS_NOT_ENQUEUED);
  a.commit();
  b.commit();
  device.drain();

  EXPECT_EQ(a.status(), KOBAL_GPU_STATUS_COMPLETED);
  EXPECT_EQ(b.status(), KOBAL_GPU_STATUS_COMPLETED);
  EXPECT_EQ(first.contents()[0], 0x11);
  EXPECT_EQ(second.contents()[0], 0x22);
  // Four pixels of 4 bytes fill 16 bytes, so this is the last pixel byte of the second row, which
  // starts at 256.
  EXPECT_EQ(third.contents()[256 + 15], 0x22);
}

TEST(CommandBuffer, CopyWritesRowsButNeverThePadding) {
  Device device;
  Texture texture = device.newTexture({.width = 3, .height = 2});
  Pixels pixels = texture.pixels();
  // The 3 by 2 texture has 24 bytes, numbered 1 to 24. As no value repeats, a swapped or shifted
  // row would show; the second row starts with 13.
  for (std::size_t i = 0; i < pixels.rowBytes() * pixels.height; ++i) {
    pixels.data[i] = static_cast<std::uint8_t>(i + 1);
  }
  Buffer buffer = device.newBuffer(256 * 2);
  // The padding check below means something only if the filler was there before the copy.
  for (std::uint64_t i = 0; i < buffer.length(); ++i) {
    ASSERT_EQ(buffer.contents()[i], kBufferFiller) << "new buffers hold the filler";
  }

  CommandBuffer commandBuffer = device.newCommandBuffer();
  encodeCopy(commandBuffer, texture, buffer, 256);
  commandBuffer.commit();
  commandBuffer.waitUntilCompleted();

  for (std::uint32_t y = 0; y < 2; ++y) {
    const std::uint8_t* row = buffer.contents() + y * 256;
    EXPECT_EQ(std::memcmp(row, pixels.row(y), 12), 0) << "row " << y;
    // Three pixels take 12 bytes, so bytes 12 to 255 of each row are padding and must keep the
    // filler.
    for (std::size_t x = 12; x < 256; ++x) {
      ASSERT_EQ(row[x], kBufferFiller) << "padding of row " << y << " at " << x;
    }
  }
}

TEST(CommandBuffer, InvalidCopiesEndInError) {
  struct Case {
    const char* what;
    std::uint32_t slice, originX, width, height;
    std::uint64_t offset, bytesPerRow;
  };
  // Each case breaks one rule for a 4 by 2 texture and a 512-byte buffer. An origin of 1 plus a
  // width of 4 reaches column 5; a row needs 4 * 4 = 16 bytes, one more than 15; and from offset
  // 256 the second row would start at 512, where the buffer ends.
  const Case cases[] = {
      {"region wider than the texture", 0, 1, 4, 2, 0, 256},
      {"region taller than the texture", 0, 0, 4, 3, 0, 256},
      {"rows closer than their pixels", 0, 0, 4, 2, 0, 15},
      {"past the end of the buffer", 0, 0, 4, 2, 256, 256},
      {"a second slice", 1, 0, 4, 2, 0, 256},
      {"an empty region", 0, 0, 0, 2, 0, 256},
  };
  Device device;
  Texture texture = device.newTexture({.width = 4, .height = 2});
  Buffer buffer = device.newBuffer(512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh command buffer for each case keeps one case's error out of the next. The copy call
    // reports nothing itself; the error appears once the command buffer has completed.
    CommandBuffer commandBuffer = device.newCommandBuffer();
    KobalGpuCommandBuffer* native = commandBuffer.native();
    KobalGpuBlitEncoder* encoder = native->isa->blitCommandEncoder(native);
    ASSERT_NE(encoder, nullptr);
    encoder->isa->copyFromTexture(encoder, texture.native(), c.slice, 0, c.originX, 0, 0, c.width,
                                  c.height, 1, buffer.native(), c.offset, c.bytesPerRow, 0);
    encoder->isa->endEncoding(encoder);
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
    EXPECT_EQ(commandBuffer.status(), KOBAL_GPU_STATUS_ERROR);
    EXPECT_STREQ(native->isa->errorDomain(native), kStandInErrorDomain);
    // With 256 bytes a row, this byte would start the second row of a copy at offset 0, or the
    // first row of one at offset 256. The buffer is shared by the cases, so a stray write would
    // also fail those that follow.
    EXPECT_EQ(buffer.contents()[256], kBufferFiller) << "nothing was written";
  }
}

TEST(CommandBuffer, HandlersRunOnceEachThenDisposeOnTheCompletionThread) {
  Device device;
  CommandBuffer commandBuffer = device.newCommandBuffer();
  std::vector<int> order;
  HandlerProbe first;
  HandlerProbe second;
  // Both probes share one vector, which gives their relative order; their own counters could not.
  first.order = second.order = &order;
  first.name = 1;
  second.name = 2;
  first.addTo(commandBuffer.native());
  second.addTo(commandBuffer.native());
  commandBuffer.commit();
  // The probes' fields are read only after the drain, when the handlers have run and been disposed
  // of.
  device.drain();

  for (HandlerProbe* probe : {&first, &second}) {
    EXPECT_EQ(probe->runs.load(), 1);
    EXPECT_EQ(probe->disposes.load(), 1);
    EXPECT_FALSE(probe->disposedBeforeRun.load());
    EXPECT_NE(probe->runThread, std::this_thread::get_id());
    EXPECT_EQ(probe->disposeThread, probe->runThread);
    EXPECT_EQ(probe->statusSeen, KOBAL_GPU_STATUS_COMPLETED);
    EXPECT_EQ(probe->domainSeen, "(null)");
    EXPECT_EQ(probe->codeSeen, 0);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  // Added after completion: still never inside the call, still exactly once.
  HandlerProbe late;
  late.addTo(commandBuffer.native());
  device.drain();
  EXPECT_EQ(late.runs.load(), 1);
  EXPECT_EQ(late.disposes.load(), 1);
  EXPECT_NE(late.runThread, std::this_thread::get_id());
}

// Without a commit there is no completion to report, yet the handler's context must still be given
// back, or whatever it owns would leak. The probe is declared outside the block so that it
// outlives the command buffer.
TEST(CommandBuffer, DestroyedUnfinishedOnlyDisposes) {
  Device device;
  HandlerProbe probe;
  {
    CommandBuffer commandBuffer = device.newCommandBuffer();
    probe.addTo(commandBuffer.native());
  }
  EXPECT_EQ(probe.runs.load(), 0);
  EXPECT_EQ(probe.disposes.load(), 1);
}

TEST(CommandBuffer, InjectedErrorIsWhatHandlersSee) {
  Device device;
  CommandBuffer commandBuffer = device.newCommandBuffer();
  // The failure is set before the commit. No work is recorded, so the error that the handler sees
  // can come only from here, with domain and code passed on unchanged.
  commandBuffer.failWith("MTLCommandBufferErrorDomain", 42);
  HandlerProbe probe;
  probe.addTo(commandBuffer.native());
  commandBuffer.commit();
  device.drain();
  EXPECT_EQ(probe.statusSeen, KOBAL_GPU_STATUS_ERROR);
  EXPECT_EQ(probe.domainSeen, "MTLCommandBufferErrorDomain");
  EXPECT_EQ(probe.codeSeen, 42);
  EXPECT_EQ(probe.disposes.load(), 1);
}

TEST(CommandBuffer, HeldCompletionLetsLaterOnesFinishFirst) {
  Device device;
  std::vector<int> order;
  HandlerProbe older;
  HandlerProbe newer;
  older.order = newer.order = &order;
  older.name = 1;
  newer.name = 2;
  CommandBuffer first = device.newCommandBuffer();
  CommandBuffer second = device.newCommandBuffer();
  // The hold must be in place before the commit, or the command buffer could complete first. It
  // stays SCHEDULED while the later one overtakes it, hence the order 2, 1 at the end.
  first.holdCompletion();
  older.addTo(first.native());
  newer.addTo(second.native());
  first.commit();
  second.commit();
  device.drain();  // a held completion does not count

  EXPECT_EQ(first.status(), KOBAL_GPU_STATUS_SCHEDULED);
  EXPECT_EQ(older.runs.load(), 0);
  EXPECT_EQ(newer.runs.load(), 1);
  first.releaseCompletion();
  device.drain();
  EXPECT_EQ(first.status(), KOBAL_GPU_STATUS_COMPLETED);
  EXPECT_EQ(older.runs.load(), 1);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

// Locals are destroyed in reverse order, so the command buffer's handle goes before the device.
// The committed work must outlive that handle, and the device must let it complete: the handler
// runs once here, whereas an uncommitted buffer only disposes.
TEST(CommandBuffer, DestroyingTheDeviceReleasesHeldCompletions) {
  HandlerProbe probe;
  {
    Device device;
    CommandBuffer commandBuffer = device.newCommandBuffer();
    commandBuffer.holdCompletion();
    probe.addTo(commandBuffer.native());
    commandBuffer.commit();
  }
  EXPECT_EQ(probe.runs.load(), 1);
  EXPECT_EQ(probe.disposes.load(), 1);
}

TEST(CommandBuffer, OneEncoderAtATime) {
  Device device;
  Texture texture = device.newTexture({.width = 2, .height = 2});
  CommandBuffer commandBuffer = device.newCommandBuffer();
  KobalGpuCommandBuffer* c = commandBuffer.native();

  ASSERT_TRUE(commandBuffer.draw(texture, fillWith(1)));
  EXPECT_EQ(c->isa->blitCommandEncoder(c), nullptr) << "the engine's encoder is open";
  commandBuffer.endEncoder();
  KobalGpuBlitEncoder* encoder = c->isa->blitCommandEncoder(c);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(c->isa->blitCommandEncoder(c), nullptr) << "a blit encoder is open";
  // The rule holds both ways: an open blit encoder makes draw() return false, just as an open draw
  // encoder makes the blit request return null.
  EXPECT_FALSE(commandBuffer.draw(texture, fillWith(2)));
  encoder->isa->endEncoding(encoder);
  EXPECT_NE(c->isa->blitCommandEncoder(c), nullptr);
}

TEST(CommandBuffer, CommitWithAnOpenEncoderEndsInError) {
  Device device;
  CommandBuffer commandBuffer = device.newCommandBuffer();
  KobalGpuCommandBuffer* c = commandBuffer.native();
  // The encoder is left open on purpose; its missing end is the only thing wrong with this
  // otherwise empty command buffer.
  ASSERT_NE(c->isa->blitCommandEncoder(c), nullptr);
  commandBuffer.commit();
  commandBuffer.waitUntilCompleted();
  EXPECT_EQ(commandBuffer.status(), KOBAL_GPU_STATUS_ERROR);
  EXPECT_STREQ(c->isa->errorDomain(c), kStandInErrorDomain);
}

TEST(CommandBuffer, RefusedBlitEncoders) {
  Device device;
  CommandBuffer refused = device.newCommandBuffer();
  refused.refuseBlitEncoder();
  EXPECT_EQ(refused.native()->isa->blitCommandEncoder(refused.native()), nullptr);

  // The device's switch is consulted at each request, not copied when a command buffer is made:
  // `other` is created while the switch is on and still gets an encoder once it is off.
  device.refuseBlitEncoders(true);
  CommandBuffer other = device.newCommandBuffer();
  EXPECT_EQ(other.native()->isa->blitCommandEncoder(other.native()), nullptr);
  device.refuseBlitEncoders(false);
  EXPECT_NE(other.native()->isa->blitCommandEncoder(other.native()), nullptr);

  CommandBuffer committed = device.newCommandBuffer();
  // A committed command buffer takes no more work, whatever the refusal switches say.
  committed.commit();
  EXPECT_EQ(committed.native()->isa->blitCommandEncoder(committed.native()), nullptr);
}

TEST(CommandBuffer, DrawWorkThatThrowsEndsInError) {
  Device device;
  Texture texture = device.newTexture({.width = 1, .height = 1});
  CommandBuffer commandBuffer = device.newCommandBuffer();
  // The exception is thrown when the work runs, not while it is recorded. It must become an error
  // status, and completion must still be signalled, or the wait below would not return.
  commandBuffer.draw(texture, [](const Pixels&) { throw std::runtime_error("broken"); });
  commandBuffer.endEncoder();
  commandBuffer.commit();
  commandBuffer.waitUntilCompleted();
  EXPECT_EQ(commandBuffer.status(), KOBAL_GPU_STATUS_ERROR);
}

}  // namespace
}  // namespace gpu_standin
