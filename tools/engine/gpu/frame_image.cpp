/*
 * Draws the pose upright, then mirrors the rows in place for bottom-up storage.
 */
#include "gpu/frame_image.h"

#include <algorithm>

#include "avatar/renderer.h"

namespace engine {

void drawFrameImage(const avatar::Pose& pose, bool bottomUp, const gpu_standin::Pixels& pixels) {
  avatar::renderAvatar(pose, pixels);
  if (!bottomUp) return;
  // Height 5 swaps rows 0-4 and 1-3; row 2 stays.
  for (std::uint32_t top = 0, bottom = pixels.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels.row(top), pixels.row(top) + pixels.rowBytes(), pixels.row(bottom));
  }
}

}  // namespace engine
