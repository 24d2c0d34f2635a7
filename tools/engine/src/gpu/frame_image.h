// The avatar's image of one Pose in a frame's pixels, as both backends draw it.
#pragma once

#include "avatar/avatar_state.h"
#include "gpu_standin/texture.h"
#include "x11view/latest_image.h"

namespace engine {

// With `bottomUp` the rows are stored bottom row first. With `shown`, the image is
// left there upright (before any flip) for the player's window.
void drawFrameImage(const avatar::Pose& pose, bool bottomUp, const gpu_standin::Pixels& pixels,
                    x11view::LatestImage* shown);

}  // namespace engine
