// Plays the engine's frame loop around the plug-in: a session on a small texture, and
// frames rendered the way the engine renders them (draw work into the texture, then
// the render event inside the command buffer being recorded, then submission).
// FrameTest runs on the GPU stand-in; EitherGpuFrameTest runs the same test on the
// stand-in and on Vulkan.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_gpu.h"
#include "standin_frame_gpu.h"
#include "support/mapped_file.h"
#include "support/session_fixture.h"
#include "vulkan_frame_gpu.h"

namespace test {

class FrameTest : public SessionTest {
 protected:
  using SessionTest::SessionTest;

  static constexpr std::uint32_t kWidth = 3;  // rows of 12 bytes, padded to 256
  static constexpr std::uint32_t kHeight = 2;

  void SetUp() override;
  void TearDown() override;
  void* engineRegistry() override { return gpu_->registry(); }
  // The GPU this test runs on; null when the machine has none of that kind, with
  // the reason in `missingGpu_`.
  virtual FrameGpu* chooseGpu() { return &standin_; }
  FrameGpu* openVulkan();

  // Configures a session in dir_ and activates (sequence, generation).
  void startSession(std::uint64_t sequence = 1, std::uint64_t generation = 1);

  // The texture's pixels, every byte `fill`.
  static std::vector<std::uint8_t> filled(std::uint8_t fill);
  // One engine frame whose texture is filled with `fill`, carrying `submission`
  // (which may be null) as the render event's data.
  std::unique_ptr<EngineFrame> render(void* submission, std::uint8_t fill,
                                      Completion completion = Completion::normal);
  // A Submission for the applied presentation, rendered at once.
  std::unique_ptr<EngineFrame> renderCurrent(std::uint8_t fill,
                                             Completion completion = Completion::normal);
  // Every frame not held has finished and its handler has run.
  void drain() { gpu_->drain(plugin_); }

  std::uint64_t frameSequence() const;
  // Whether slot `slot` holds a frame whose pixels are all `fill`, padding zero.
  bool slotHolds(std::size_t slot, std::uint8_t fill) const;
  // Whether `dir` holds no frame stream file, or none once the GPU's thread has had
  // a moment: it releases a handler (and maybe the session's last reference) after
  // running it, and the run is all that the drain waits for.
  static bool holdsNoStreamFile(const TempDir& dir);
  // Writes a "hidden" report with a newer sequence and returns it, to read counters.
  std::unique_ptr<JsonFile> reportNow();

  StandinFrameGpu standin_{device_};
  std::unique_ptr<VulkanFrameGpu> vulkan_;  // when the test runs on Vulkan
  FrameGpu* gpu_ = nullptr;
  std::string missingGpu_;
  TempDir dir_;
  void* texture_ = nullptr;  // the engine's native handle
  std::unique_ptr<MappedFile> stream_;
  std::uint64_t sequence_ = 0;
  std::uint64_t generation_ = 0;
};

class EitherGpuFrameTest : public FrameTest, public ::testing::WithParamInterface<Gpu> {
 protected:
  FrameGpu* chooseGpu() override { return GetParam() == Gpu::standin ? &standin_ : openVulkan(); }
};

class VulkanFrameTest : public FrameTest {
 protected:
  FrameGpu* chooseGpu() override { return openVulkan(); }
};

std::string gpuName(const ::testing::TestParamInfo<Gpu>& info);

}  // namespace test
