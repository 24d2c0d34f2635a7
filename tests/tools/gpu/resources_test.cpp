// Textures and buffers through the C tables: properties, reference counts, refusal.
#include <gtest/gtest.h>

#include "gpu_standin/device.h"

namespace gpu_standin {
namespace {

// Drives textures, buffers and command buffers through the function tables a plug-in would call,
// and checks the results against the C++ wrappers that own the same objects. Reference counts are
// followed from creation through recording, commit and completion. The last test covers the cases
// where no buffer is given out.
TEST(Resources, TextureAnswersItsDescriptionAndDevice) {
  Device device;
  Texture texture = device.newTexture({.width = 640,
                                       .height = 480,
                                       .pixelFormat = KOBAL_GPU_PIXEL_RGBA8_SRGB,
                                       .textureType = 3,
                                       .sampleCount = 4});
  KobalGpuTexture* t = texture.native();
  EXPECT_EQ(t->isa->width(t), 640u);
  EXPECT_EQ(t->isa->height(t), 480u);
  // Compared with the plain number, not the constant passed above, so a changed constant fails
  // here.
  EXPECT_EQ(t->isa->pixelFormat(t), 71u);
  EXPECT_EQ(t->isa->textureType(t), 3u);
  EXPECT_EQ(t->isa->sampleCount(t), 4u);
  EXPECT_EQ(t->isa->device(t), device.native());
  EXPECT_EQ(texture.pixels().rowBytes(), 640u * 4);
}

TEST(Resources, ReferencesAreCountedAndWorkHoldsItsOwn) {
  Device device;
  Texture texture = device.newTexture({.width = 2, .height = 2});
  EXPECT_EQ(texture.referenceCount(), 1u);
  KobalGpuTexture* t = texture.native();
  t->isa->retain(t);
  EXPECT_EQ(texture.referenceCount(), 2u);
  t->isa->release(t);
  EXPECT_EQ(texture.referenceCount(), 1u);

  KobalGpuDevice* d = device.native();
  // adopt takes over the reference that newBuffer returns and adds none, which is why the count
  // below is 1.
  Buffer buffer = Buffer::adopt(d->isa->newBuffer(d, 512, 0));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer.referenceCount(), 1u);
  EXPECT_EQ(buffer.length(), 512u);
  EXPECT_EQ(buffer.native()->isa->contents(buffer.native()), buffer.contents());

  // A recorded copy keeps both ends alive until the GPU is done with it.
  CommandBuffer commandBuffer = device.newCommandBuffer();
  KobalGpuCommandBuffer* c = commandBuffer.native();
  // Held before the commit, so that completion cannot drop the GPU's reference before the count of
  // 2 is checked.
  commandBuffer.holdCompletion();
  KobalGpuBlitEncoder* e = c->isa->blitCommandEncoder(c);
  // Two rows at 256 bytes each make 512, which is the whole buffer.
  e->isa->copyFromTexture(e, t, 0, 0, 0, 0, 0, 2, 2, 1, buffer.native(), 0, 256, 512);
  e->isa->endEncoding(e);
  EXPECT_EQ(texture.referenceCount(), 2u);
  EXPECT_EQ(buffer.referenceCount(), 2u);
  EXPECT_EQ(commandBuffer.referenceCount(), 1u);
  commandBuffer.commit();
  EXPECT_EQ(commandBuffer.referenceCount(), 2u) << "the GPU holds a committed one";
  device.drain();
  // The copy's references are gone after this drain although the completion is still held; the
  // command buffer's own goes after the second drain.
  EXPECT_EQ(texture.referenceCount(), 1u);
  EXPECT_EQ(buffer.referenceCount(), 1u);
  commandBuffer.releaseCompletion();
  device.drain();
  EXPECT_EQ(commandBuffer.referenceCount(), 1u);
}

TEST(Resources, BufferRefusal) {
  Device device;
  KobalGpuDevice* d = device.native();
  EXPECT_EQ(d->isa->newBuffer(d, 0, 0), nullptr) << "empty";
  EXPECT_EQ(d->isa->newBuffer(d, 64, 1), nullptr) << "not shared storage";

  // Counting starts at this call: two more buffers are granted and the third is refused, until
  // acceptBuffers.
  device.refuseBuffersAfter(2);
  Buffer first = device.newBuffer(64);
  Buffer second = device.newBuffer(64);
  Buffer third = device.newBuffer(64);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  device.acceptBuffers();
  EXPECT_TRUE(device.newBuffer(64));
}

}  // namespace
}  // namespace gpu_standin
