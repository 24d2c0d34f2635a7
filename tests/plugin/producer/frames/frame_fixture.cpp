/*
 * Runs one test's session and frames against whichever GPU the fixture chose. A frame takes a
 * Submission for sequence_ and generation_, goes through gpu_ with its render event, and is
 * checked afterwards in the mapped stream file or in status.json. startSession has to come first,
 * since it creates the mapping and sets the two numbers that the other helpers rely on.
 */
#include "frame_fixture.h"

#include <algorithm>
#include <chrono>

#include "kobal/frame_stream.h"
#include "support/environment_skip.h"
#include "support/eventually.h"

namespace test {

void FrameTest::SetUp() {
  // engineRegistry() dereferences gpu_ without a check, so the GPU is chosen before the base
  // set-up and a missing one skips the test here.
  gpu_ = chooseGpu();
  if (gpu_ == nullptr) KOBAL_ENVIRONMENT_SKIP(missingGpu_);
  SessionTest::SetUp();
  texture_ = gpu_->newTexture(kWidth, kHeight);
}

void FrameTest::TearDown() {
  stream_.reset();
  SessionTest::TearDown();
  // After the unload: the plug-in holds nothing on the device any more.
  if (vulkan_) vulkan_->finish();
}

FrameGpu* FrameTest::openVulkan() {
  vulkan_ = VulkanFrameGpu::open(missingGpu_);
  return vulkan_.get();
}

void FrameTest::startSession(std::uint64_t sequence, std::uint64_t generation) {
  ASSERT_TRUE(configure(dir_, texture_));
  stream_ = std::make_unique<MappedFile>(streamPath(dir_));
  sequence_ = sequence;
  generation_ = generation;
  plugin_.setPresentation(sequence, generation, 1);
}

std::vector<std::uint8_t> FrameTest::filled(std::uint8_t fill) {
  // 3 x 2 x 4 = 24 bytes, rows tightly packed; the stream's padded rows are a different layout.
  return std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, fill);
}

std::unique_ptr<EngineFrame> FrameTest::render(void* submission, std::uint8_t fill,
                                               Completion completion) {
  return gpu_->render(plugin_, texture_, filled(fill), submission, completion);
}

std::unique_ptr<EngineFrame> FrameTest::renderCurrent(std::uint8_t fill, Completion completion) {
  void* submission = plugin_.createSubmission(sequence_, generation_);
  EXPECT_NE(submission, nullptr);
  return render(submission, fill, completion);
}

std::uint64_t FrameTest::frameSequence() const {
  return kobal::stream::headerAt(stream_->data())->frameSequence.load(std::memory_order_acquire);
}

bool FrameTest::slotHolds(std::size_t slot, std::uint8_t fill) const {
  const auto shape = kobal::stream::geometry(kWidth, kHeight);
  const std::uint8_t* base = stream_->data() + kobal::stream::slotOffset(slot, shape.frameBytes);
  for (std::uint32_t row = 0; row < kHeight; ++row) {
    for (std::uint32_t byte = 0; byte < shape.stride; ++byte) {
      // With a stride of 256, bytes 0 to 11 of a row must be the fill and bytes 12 to 255 zero.
      const std::uint8_t expected = byte < kWidth * 4 ? fill : 0;
      if (base[row * shape.stride + byte] != expected) return false;
    }
  }
  return true;
}

bool FrameTest::holdsNoStreamFile(const TempDir& dir) {
  return eventually(
      [&] {
        const auto names = dir.names();
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        return std::none_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.rfind("frames-", 0) == 0; });
      },
      std::chrono::seconds(30));
}

std::unique_ptr<JsonFile> FrameTest::reportNow() {
  // This is a real presentation change: a frame still in flight stops matching and will be
  // dropped, so drain before calling it when that frame should count.
  plugin_.setPresentation(++sequence_, generation_, 0);
  return std::make_unique<JsonFile>(dir_.file("status.json"));
}

std::string gpuName(const ::testing::TestParamInfo<Gpu>& info) {
  return info.param == Gpu::standin ? "standin" : "vulkan";
}

}  // namespace test
