/*
 * Draws the pose, hands the upright pixels to the window if there is one, and only then flips them
 * in place, so the order of these steps matters.
 */
#include "gpu/frame_image.h"

#include <algorithm>

#include "avatar/renderer.h"
#include "kobal/gpu_abi.h"

namespace engine {

namespace {

x11view::ImageView viewOf(const gpu_standin::Pixels& pixels) {
  const bool bgra = pixels.pixelFormat == KOBAL_GPU_PIXEL_BGRA8_UNORM ||
                    pixels.pixelFormat == KOBAL_GPU_PIXEL_BGRA8_SRGB;
  return {pixels.data,
          pixels.width,
          pixels.height,
          static_cast<std::uint32_t>(pixels.rowBytes()),
          bgra ? platform::PixelOrder::bgra : platform::PixelOrder::rgba,
          false};
}

}  // namespace

void drawFrameImage(const avatar::Pose& pose, bool bottomUp, const gpu_standin::Pixels& pixels,
                    x11view::LatestImage* shown) {
  avatar::renderAvatar(pose, pixels);
  if (shown != nullptr) shown->post(viewOf(pixels));
  if (!bottomUp) return;
  // Swaps pairs of rows from the outside in: of 5 rows, 0 with 4, then 1 with 3, while row 2
  // stays.
  for (std::uint32_t top = 0, bottom = pixels.height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels.row(top), pixels.row(top) + pixels.rowBytes(), pixels.row(bottom));
  }
}

}  // namespace engine
