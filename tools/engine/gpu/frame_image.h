// The avatar's image of one Pose in a frame's pixels, as both backends draw it.
#pragma once

#include "avatar/avatar_state.h"
#include "gpu_standin/texture.h"

namespace engine {

// With `bottomUp` the rows are stored bottom row first.
void drawFrameImage(const avatar::Pose& pose, bool bottomUp, const gpu_standin::Pixels& pixels);

}  // namespace engine
