// Plays an engine on Vulkan around the built plug-in for the frame path benchmarks:
// the engine's device (without the validation layer, which would be timed too), its
// frame cycle, the plug-in loaded on a registry that answers the engine's Vulkan
// interface, and the plug-in's timeline waits timed where they enter and return (its
// completion thread calls them between handlers). A baseline copy can be put on that
// thread too, run when a wait returns its frame finished, just before the handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine_frame.h"
#include "gpu/vulkan/device_functions.h"
#include "gpu/vulkan/staging_buffer.h"
#include "support/temp_dir.h"
#include "vulkan_engine/device.h"
#include "vulkan_engine/frame_cycle.h"
#include "vulkan_engine/texture.h"

namespace bench {

// One of the plug-in's timeline waits.
struct TimelineWait {
  std::int64_t enteredNs;
  std::int64_t returnedNs;
  std::uint64_t value;
  VkResult result;
};

class VulkanEngine {
 public:
  static VulkanEngine& get();
  const PluginExports& plugin() const { return plugin_; }
  vulkan_engine::Device& device() { return device_; }
  vulkan_engine::FrameCycle& cycle() { return cycle_; }
  // The plug-in's timeline waits since the last call, in the order they entered.
  std::vector<TimelineWait> takeWaits();
  // The next wait that returns `frameNumber` finished first copies `bytes` from
  // `source` to `target` on the plug-in's thread; its time goes to *elapsedNs
  // before the wait returns (and is counted in neither of its times).
  void copyOnCompletion(std::uint64_t frameNumber, void* target, const void* source,
                        std::size_t bytes, std::int64_t* elapsedNs);

 private:
  VulkanEngine();
  ~VulkanEngine();
  PluginExports plugin_;
  vulkan_engine::Device device_;
  vulkan_engine::FrameCycle cycle_;
};

// A staging buffer of the plug-in's own kind (platform/gpu/vulkan), made on the
// engine's device, and the plug-in's own copy of a texture into it.
class BaselineStaging {
 public:
  BaselineStaging(const vulkan_engine::Device& device, VkDeviceSize size);
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(buffer_->contents()); }
  void recordCopy(VkCommandBuffer commandBuffer, const KobalVulkanImage& image,
                  std::uint32_t bytesPerRow) const;

 private:
  std::shared_ptr<const platform::gpu::vulkan::DeviceFunctions> functions_;
  std::unique_ptr<platform::gpu::vulkan::StagingBuffer> buffer_;
};

// One producer session on a width x height texture in a folder of its own, shown
// under presentation (1, 1). Stopped when destroyed.
class VulkanSession {
 public:
  VulkanSession(std::uint32_t width, std::uint32_t height);
  VulkanSession(const VulkanSession&) = delete;
  VulkanSession& operator=(const VulkanSession&) = delete;
  ~VulkanSession();

  const std::string& directory() const { return directory_.path(); }
  const vulkan_engine::Texture& texture() const { return texture_; }
  // Begins an engine frame, records `first` (when given) and runs `renderEvents`
  // render events in it, each with a Submission of its own; the caller submits the
  // frame. False when a Submission was not granted.
  bool beginFrame(int renderEvents, const std::function<void(VkCommandBuffer)>& first = nullptr);

 private:
  VulkanEngine& engine_;
  test::TempDir directory_;
  vulkan_engine::Texture texture_;
};

}  // namespace bench
