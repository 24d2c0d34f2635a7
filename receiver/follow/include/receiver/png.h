// Saves a frame as an 8-bit RGBA PNG, the way the host would present it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace receiver {

// A frame that could not be saved.
class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FrameImage {
  const std::uint8_t* bytes;  // `height` rows of `stride` bytes, row 0 first
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  std::uint32_t pixelOrder;  // 1 = B,G,R,A; 2 = R,G,B,A
  bool flipY;                // the image's top row is the last row in `bytes`
};

// Writes `image` to `path` with its channels in R,G,B,A order, its rows top first
// and without the row padding. The sRGB values and alpha are written unchanged.
// Throws PngError.
void writePng(const std::string& path, const FrameImage& image);

}  // namespace receiver
