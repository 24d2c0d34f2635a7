// Plays the engine around the built plug-in for the frame path benchmarks: the module
// loaded by dlopen, one GPU stand-in device for the process, and sessions configured
// on a texture of a given size with an active presentation.
#pragma once

#include <cstdint>

#include "KobalFrames.h"
#include "gpu_standin/command_buffer.h"
#include "gpu_standin/device.h"
#include "gpu_standin/texture.h"
#include "plugin_loader/module.h"
#include "support/engine_harness.h"
#include "support/temp_dir.h"

namespace bench {

using PluginExports = plugin_loader::ListedExports;

// The built plug-in, loaded and bound by name (plugin_loader::loadListed); throws
// when it cannot be.
PluginExports openPlugin();

// The process's engine: the plug-in loaded on the device's registry once, unloaded at
// exit (test::StandinEngine).
class Engine {
 public:
  static Engine& get();
  const PluginExports& plugin() const { return plugin_; }
  gpu_standin::Device& device() { return device_; }

 private:
  Engine();
  ~Engine();
  PluginExports plugin_{};
  gpu_standin::Device device_;
  test::StandinEngine harness_{plugin_, device_};
};

// One producer session on a width x height texture in a folder of its own, shown
// under presentation (1, 1). Stopped when destroyed.
class Session {
 public:
  Session(std::uint32_t width, std::uint32_t height);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  const std::string& directory() const { return directory_.path(); }
  const gpu_standin::Texture& texture() const { return texture_; }
  // One engine frame on `commandBuffer`: the engine's own drawing (its encoder left
  // open), then a Submission handed to the render event inside the recording. With
  // `elapsedNs`, the time of createSubmission and the render event goes there. False
  // when no Submission was granted.
  bool renderEvent(gpu_standin::CommandBuffer& commandBuffer, std::int64_t* elapsedNs = nullptr);

 private:
  Engine& engine_;
  test::TempDir directory_;
  gpu_standin::Texture texture_;
};

// Adds a handler that runs `work(context)` among the command buffer's completion
// handlers.
void addCompletion(gpu_standin::CommandBuffer& commandBuffer, void (*work)(void*), void* context);

// Runs at the moment the GPU runs this command buffer's completion handlers, in the
// order they were added.
void addTimeMark(gpu_standin::CommandBuffer& commandBuffer, std::int64_t* nanoseconds);

std::int64_t nowNs();

}  // namespace bench
