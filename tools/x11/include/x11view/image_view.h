// A frame as its producer holds it: 8-bit channels, four to a pixel.
#pragma once

#include <cstdint>

namespace x11view {

struct ImageView {
  const std::uint8_t* bytes;  // `height` rows of `stride` bytes
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  bool bgra;      // B,G,R,A; otherwise R,G,B,A
  bool bottomUp;  // the image's top row is the last row in `bytes`
};

}  // namespace x11view
