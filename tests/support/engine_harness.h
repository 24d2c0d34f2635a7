// Plays the engine around the plug-in, for the tests and the benchmarks alike (no
// test framework): the GPU stand-in's device made the engine's with the plug-in
// loaded on a registry, and the render events of one engine frame run while its
// command buffer is the one being recorded, on the stand-in or on Vulkan.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gpu_standin/command_buffer.h"
#include "gpu_standin/device.h"
#include "support/plugin_library.h"
#include "vulkan_engine/device.h"
#include "vulkan_engine/frame_cycle.h"

namespace test {

// While it lives, `device` is the engine's device and `plugin` is loaded on
// `registry` (the stand-in's own when null).
class StandinEngine {
 public:
  StandinEngine(const PluginLibrary& plugin, gpu_standin::Device& device, void* registry = nullptr);
  StandinEngine(const StandinEngine&) = delete;
  StandinEngine& operator=(const StandinEngine&) = delete;
  // Stops the session, waits for the device's work and its handlers, and unloads the
  // plug-in.
  ~StandinEngine();

 private:
  const PluginLibrary& plugin_;
  gpu_standin::Device& device_;
};

// The render event with `submission` (null: none) as data, while `commandBuffer` is
// the one the engine records.
void renderEventWhileRecording(const PluginLibrary& plugin,
                               gpu_standin::CommandBuffer& commandBuffer, void* submission);

// `renderEvents` render events, each with the Submission `submission()` gives, while
// the frame `cycle` has begun is the one the engine records.
void renderEventsWhileRecording(const PluginLibrary& plugin, vulkan_engine::FrameCycle& cycle,
                                const vulkan_engine::Device& device, int renderEvents,
                                const std::function<void*()>& submission);

// Configures a session in `directory` on the engine's native texture handle and
// shows presentation (1, 1); false when the plug-in refuses the session.
bool configureShown(const PluginLibrary& plugin, const std::string& directory, void* texture);

}  // namespace test
