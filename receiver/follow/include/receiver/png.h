// Saves a frame as an 8-bit RGBA PNG, the way the host would present it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/image.h"

namespace receiver {

// A frame that could not be saved.
class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using FrameImage = platform::ImageView;

// Writes `image` to `path` with its channels in R,G,B,A order, its rows top first
// and without the row padding. The sRGB values and alpha are written unchanged.
// Throws PngError.
void writePng(const std::string& path, const FrameImage& image);

}  // namespace receiver
