// The avatar in software: a head on shoulders in front of a sky, with hair, ears,
// brows, eyes that blink, and a mouth that speech opens and the visemes shape. The
// whole image follows from the Pose and the target's size and format alone.
#pragma once

#include "avatar/avatar_state.h"
#include "gpu_standin/texture.h"

namespace avatar {

void renderAvatar(const Pose& pose, const gpu_standin::Pixels& target);

}  // namespace avatar
