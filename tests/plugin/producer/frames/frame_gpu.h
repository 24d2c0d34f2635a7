// The engine's GPU under the frame tests: the same frame loop on the GPU stand-in's
// tables or on a Vulkan device, so that one test runs on either backend.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "support/plugin_library.h"

namespace test {

enum class Gpu { standin, vulkan };

// How the engine's frame finishes. failed: the GPU ends it in error (an injected
// fault); held: it does not finish before releaseCompletion.
enum class Completion { normal, held, failed, heldFailed };

// A frame the engine has rendered and handed to the GPU.
class EngineFrame {
 public:
  virtual ~EngineFrame() = default;
  virtual void releaseCompletion() = 0;
};

class FrameGpu {
 public:
  static constexpr std::uint32_t kBGRA8sRGB = 81;

  virtual ~FrameGpu() = default;

  // The registry that UnityPluginLoad gets.
  virtual void* registry() = 0;
  // The engine's native handle of a new render texture, all zero.
  virtual void* newTexture(std::uint32_t width, std::uint32_t height,
                           std::uint32_t pixelFormat = kBGRA8sRGB) = 0;
  // One engine frame: `pixels` (the texture's width x 4 bytes a row, rows tightly
  // packed) drawn into the texture, then the render event with `submission` (which
  // may be null) as data inside the engine's recording, then the frame handed to the
  // GPU.
  virtual std::unique_ptr<EngineFrame> render(const PluginLibrary& plugin, void* texture,
                                              std::span<const std::uint8_t> pixels,
                                              void* submission, Completion completion) = 0;
  // Returns once every frame that is not held has finished and the completion
  // handlers of all of them have run.
  virtual void drain(const PluginLibrary& plugin) = 0;
  // The plug-in's log line for a frame that the GPU ended in error.
  virtual std::string failureLogLine() const = 0;
};

}  // namespace test
