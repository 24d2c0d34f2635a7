/*
 * Ties the plug-in's load and unload to one object's lifetime, and calls its render event only
 * between the start and end of a recording.
 */
#include "support/engine_harness.h"

#include "gpu_standin/engine_interfaces.h"

namespace test {

StandinEngine::StandinEngine(const PluginLibrary& plugin, gpu_standin::Device& device,
                             void* registry)
    : plugin_(plugin), device_(device) {
  gpu_standin::engine::setDevice(device_.native());
  plugin_.load(registry != nullptr ? registry : gpu_standin::engine::registry());
}

StandinEngine::~StandinEngine() {
  // Unloading comes last, since the handlers that drain() waits for may still run the plug-in's
  // code.
  plugin_.stop();
  device_.drain();
  plugin_.unload();
}

void renderEventWhileRecording(const PluginLibrary& plugin,
                               gpu_standin::CommandBuffer& commandBuffer, void* submission) {
  gpu_standin::engine::beginRecording(commandBuffer);
  plugin.getRenderEvent()(0, submission);
  gpu_standin::engine::endRecording();
}

void renderEventsWhileRecording(const PluginLibrary& plugin, vulkan_engine::FrameCycle& cycle,
                                const vulkan_engine::Device& device, int renderEvents,
                                const std::function<void*()>& submission) {
  const vulkan_engine::RecordingScope recording(cycle, device);
  // submission() is called afresh for each event, inside the recording; a count of 0 calls
  // neither.
  for (int i = 0; i < renderEvents; ++i) plugin.getRenderEvent()(0, submission());
}

bool configureShown(const PluginLibrary& plugin, const std::string& directory, void* texture) {
  // A refusal returns before setPresentation, so no presentation is set without a session.
  if (!plugin.configure(directory.c_str(), texture, "session-1", "build-1", 0)) return false;
  plugin.setPresentation(1, 1, 1);
  return true;
}

}  // namespace test
