// The engine's GPU, one of two backends: Vulkan, or the stand-in tables. Each keeps
// the render texture, answers the engine's interface registry for the plug-in, and
// renders the frames that the render thread hands it, in order: the avatar's image
// of the frame's Pose into the render texture, then the frame's render events while
// the frame is the one being recorded, then the submission. The same Pose gives the
// same bytes in the texture on either backend.
#pragma once

#include <functional>
#include <memory>

#include "avatar/avatar_state.h"
#include "engine/options.h"
#include "kobal/engine_abi.h"
#include "x11view/latest_image.h"

namespace engine {

class GpuBackend {
 public:
  // Frames unfinished on the GPU at most; past that, render() waits for the GPU.
  static constexpr std::size_t kFramesInFlight = 3;

  virtual ~GpuBackend() = default;
  virtual KobalEngineRegistry* registry() = 0;
  // The render texture's native handle, which the scripts pass to the plug-in.
  virtual void* texture() = 0;
  // On the render thread. With `bottomUp` the texture holds the image bottom row first,
  // as a flipped render target does. With `shown`, the image is also left there,
  // upright, for the player's window. A frame that cannot be rendered is logged; its
  // events run all the same, with nothing being recorded, so that the plug-in drops
  // the frame and consumes its Submission. False once the GPU is lost for good (said
  // in the log): no later frame can be rendered.
  virtual bool render(const avatar::Pose& pose, bool bottomUp, x11view::LatestImage* shown,
                      const std::function<void()>& events) noexcept = 0;
  // Waits until the GPU has finished every frame rendered, and every completion
  // handler added to them has run; on a lost GPU, as far as it still answers.
  virtual void finish() noexcept = 0;
};

// The backend that the options ask for (Vulkan by default where a device can be made,
// the stand-in tables otherwise), with its texture made; the choice and the reason
// are in the log. Null when the backend asked for cannot be made.
std::unique_ptr<GpuBackend> makeGpuBackend(const Options& options);

}  // namespace engine
