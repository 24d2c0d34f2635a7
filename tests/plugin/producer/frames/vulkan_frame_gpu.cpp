/*
 * Drives a real Vulkan device for the frame tests. open() builds the device and frame cycle,
 * render() records the upload and the plug-in's render event into one frame, and drain() waits for
 * the GPU and then for the plug-in. A held frame stays unsubmitted until its VulkanFrame calls
 * back into submitHeld(). finish() tears everything down and turns validation messages into test
 * failures.
 */
#include "vulkan_frame_gpu.h"

#include "support/eventually.h"
#include <gtest/gtest.h>

#include <chrono>

#include "support/engine_harness.h"
#include "vulkan_engine/engine_interfaces.h"

namespace test {
namespace {

class VulkanFrame final : public EngineFrame {
 public:
  VulkanFrame(VulkanFrameGpu& gpu, bool held) : gpu_(gpu), held_(held) {}
  void releaseCompletion() override {
    // Clearing held_ makes a second call do nothing; a frame that was not held was already
    // submitted by render().
    if (held_) gpu_.submitHeld();
    held_ = false;
  }

 private:
  VulkanFrameGpu& gpu_;
  bool held_;
};

}  // namespace

std::unique_ptr<VulkanFrameGpu> VulkanFrameGpu::open(std::string& whyNot) {
  std::unique_ptr<VulkanFrameGpu> gpu(new VulkanFrameGpu());
  try {
    gpu->vulkan_ = std::make_unique<ValidatedVulkan>();
  } catch (const vulkan_engine::Error& error) {
    whyNot = std::string("no Vulkan device with validation: ") + error.what();
    return nullptr;
  }
  gpu->cycle_.emplace(gpu->device());
  vulkan_engine::engine::setDevice(&gpu->device());
  return gpu;
}

VulkanFrameGpu::~VulkanFrameGpu() { finish(); }

void VulkanFrameGpu::finish() {
  // Runs again from the destructor after an explicit call; the reset of vulkan_ at the end makes
  // that second run return here.
  if (!vulkan_) return;
  cycle_.reset();
  textures_.clear();
  vulkan_engine::engine::setDevice(nullptr);
  // The cycle and textures are released before the device ends, and the messages are read after
  // it, so that those raised during teardown count too.
  vulkan_->endDevice();
  for (const std::string& message : vulkan_->messages()) ADD_FAILURE() << "validation: " << message;
  vulkan_.reset();
}

void* VulkanFrameGpu::registry() { return vulkan_engine::engine::registry(); }

void* VulkanFrameGpu::newTexture(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t pixelFormat) {
  vulkan_engine::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.pixelFormat = pixelFormat;
  textures_.push_back(device().newTexture(descriptor));
  return textures_.back().native();
}

std::unique_ptr<EngineFrame> VulkanFrameGpu::render(const PluginLibrary& plugin, void* texture,
                                                    std::span<const std::uint8_t> pixels,
                                                    void* submission, Completion completion) {
  EXPECT_FALSE(holding_) << "the engine renders nothing while a frame is held";
  cycle_->begin();
  cycle_->upload(vulkan_engine::Texture::retain(texture), pixels);
  renderEventsWhileRecording(plugin, *cycle_, device(), 1, [submission] { return submission; });
  // The fault is tied to this frame's number before any submission, so a held frame fails only
  // once it is released.
  if (completion == Completion::failed || completion == Completion::heldFailed) {
    device().failFrame(cycle_->frameNumber());
  }
  const bool held = completion == Completion::held || completion == Completion::heldFailed;
  if (held) {
    holding_ = true;
  } else {
    cycle_->submit();
  }
  return std::make_unique<VulkanFrame>(*this, held);
}

void VulkanFrameGpu::submitHeld() {
  holding_ = false;
  cycle_->submit();
}

void VulkanFrameGpu::drain(const PluginLibrary& plugin) {
  // The GPU comes first: the plug-in cannot become idle while a frame it waits for is still
  // running.
  cycle_->waitForAll();
  // The handlers run on the plug-in's own thread once it has seen the timeline.
  if (!eventually([&] { return plugin.isIdle(); }, std::chrono::seconds(60))) {
    ADD_FAILURE() << "the plug-in's completions did not drain";
  }
}

std::string VulkanFrameGpu::failureLogLine() const {
  return "KobalFrames GPU completion: domain=vulkan code=" + std::to_string(VK_ERROR_DEVICE_LOST) +
         "\n";
}

}  // namespace test
