// The plug-in's Vulkan backend on a real device with the validation layer on: the
// same bytes as on the stand-in, textures it cannot copy from, allocations the device
// refuses, a lost device, and the unload that waits for the completion thread
// (vulkan_unload_test.cpp has the unload that gives up on it).
#include <unistd.h>

#include <thread>
#include <vector>

#include "frame_fixture.h"
#include "gpu_standin/engine_interfaces.h"
#include "kobal/frame_stream.h"
#include "support/environment_skip.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

// A frame of 37 x 5 pixels, so that every row has padding: a byte pattern that
// differs from pixel to pixel and from channel to channel.
constexpr std::uint32_t kPatternWidth = 37;
constexpr std::uint32_t kPatternHeight = 5;

std::vector<std::uint8_t> pattern() {
  std::vector<std::uint8_t> pixels(std::size_t{kPatternWidth} * kPatternHeight * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 148 + 1);
  }
  return pixels;
}

// The slot of the first frame published for `pixels` on `gpu`: a whole session,
// from load to unload.
std::vector<std::uint8_t> publishedFrame(FrameGpu& gpu, std::uint32_t pixelFormat,
                                         const std::vector<std::uint8_t>& pixels) {
  const PluginLibrary& lib = plugin();
  lib.load(gpu.registry());
  TempDir dir;
  void* texture = gpu.newTexture(kPatternWidth, kPatternHeight, pixelFormat);
  std::vector<std::uint8_t> slot;
  if (lib.configure(dir.path().c_str(), texture, "same", "bytes", 0)) {
    lib.setPresentation(1, 1, 1);
    gpu.render(lib, texture, pixels, lib.createSubmission(1, 1), Completion::normal);
    gpu.drain(lib);
    MappedFile stream(dir.file(JsonFile(dir.file("stream.json")).string("file")));
    const auto shape = kobal::stream::geometry(kPatternWidth, kPatternHeight);
    EXPECT_EQ(kobal::stream::headerAt(stream.data())->frameSequence.load(), 2u);
    const std::uint8_t* first = stream.data() + kobal::stream::slotOffset(1, shape.frameBytes);
    slot.assign(first, first + shape.frameBytes);
  } else {
    ADD_FAILURE() << "the session was refused";
  }
  lib.stop();
  lib.unload();
  return slot;
}

class SameFrameOnEitherGpu : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SameFrameOnEitherGpu, PublishesTheSameBytesPaddingIncluded) {
  std::string missing;
  auto vulkan = VulkanFrameGpu::open(missing);
  if (!vulkan) KOBAL_ENVIRONMENT_SKIP(missing);
  gpu_standin::Device device;
  gpu_standin::engine::setDevice(device.native());
  StandinFrameGpu standin(device);

  const auto pixels = pattern();
  const auto onStandin = publishedFrame(standin, GetParam(), pixels);
  device.drain();
  const auto onVulkan = publishedFrame(*vulkan, GetParam(), pixels);
  vulkan->finish();

  const auto shape = kobal::stream::geometry(kPatternWidth, kPatternHeight);
  std::vector<std::uint8_t> expected(shape.frameBytes, 0);
  for (std::uint32_t row = 0; row < kPatternHeight; ++row) {
    std::copy_n(pixels.begin() + row * kPatternWidth * 4, kPatternWidth * 4,
                expected.begin() + row * shape.stride);
  }
  EXPECT_EQ(onStandin, expected);
  EXPECT_EQ(onVulkan, onStandin);
}

INSTANTIATE_TEST_SUITE_P(Formats, SameFrameOnEitherGpu,
                         ::testing::Values(std::uint32_t{81}, std::uint32_t{71}),
                         [](const auto& format) { return format.param == 81 ? "BGRA8" : "RGBA8"; });

TEST_F(VulkanFrameTest, RefusesTexturesItCannotCopyFromAndDevicesOutOfMemory) {
  vulkan_engine::TextureDescriptor unsuitable;
  unsuitable.width = kWidth;
  unsuitable.height = kHeight;
  unsuitable.withoutTransferSource = true;
  const vulkan_engine::Texture withoutTransferSource = vulkan_->device().newTexture(unsuitable);
  const gpu_standin::Texture unknown = makeTexture(kWidth, kHeight);
  EXPECT_FALSE(configure(dir_, withoutTransferSource.native())) << "usage lacks transfer-source";
  EXPECT_FALSE(configure(dir_, unknown.native())) << "describeTexture does not know it";

  // Each staging buffer's memory in turn.
  for (std::uint64_t granted = 0; granted < 3; ++granted) {
    SCOPED_TRACE(granted);
    vulkan_->device().refuseAllocationsAfter(granted);
    EXPECT_FALSE(configure(dir_, texture_));
  }
  vulkan_->device().acceptAllocations();
  EXPECT_TRUE(holdsNoStreamFile(dir_));
  EXPECT_TRUE(configure(dir_, texture_));
}

TEST_F(VulkanFrameTest, ALostDeviceFailsEveryFrame) {
  startSession();
  StderrCapture log;
  vulkan_->device().loseDevice();
  for (std::uint8_t fill = 1; fill <= 3; ++fill) {
    renderCurrent(fill);
    drain();
  }
  JsonFile status(dir_.file("status.json"));
  EXPECT_EQ(status.string("state"), "failed");
  EXPECT_EQ(status.string("errorCode"), "graphics-unavailable");
  EXPECT_EQ(status.unsignedValue("droppedFrames"), 3u);
  EXPECT_EQ(log.text(), gpu_->failureLogLine() + gpu_->failureLogLine() + gpu_->failureLogLine());
  EXPECT_EQ(frameSequence(), 0u);
}

TEST_F(VulkanFrameTest, UnloadReturnsOnlyOnceTheFrameInFlightHasCompleted) {
  startSession();
  const std::string path = streamPath(dir_);
  auto held = renderCurrent(1, Completion::held);
  std::thread unloading([this] { plugin_.unload(); });
  held->releaseCompletion();
  unloading.join();
  EXPECT_TRUE(plugin_.isIdle()) << "its handler has run";
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "and dropped the session's last reference";
  plugin_.load(gpu_->registry());
}

}  // namespace
}  // namespace test
