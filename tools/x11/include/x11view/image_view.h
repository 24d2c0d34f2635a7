// A frame as its producer holds it: the platform's picture (platform/image.h).
#pragma once

#include "platform/image.h"

namespace x11view {

using ImageView = platform::ImageView;

}  // namespace x11view
