// A frame fitted to a window: scaled down (never up) to the window's size, upright,
// each window pixel the frame's pixel under its centre, in the display's pixel format.
#pragma once

#include <cstdint>
#include <vector>

#include "x11view/image_view.h"

namespace x11view {

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// A TrueColor visual of 32 bits a pixel.
struct PixelFormat {
  std::uint32_t redMask;
  std::uint32_t greenMask;
  std::uint32_t blueMask;
  bool swapBytes;  // the server's byte order is not this machine's
};

// The window's size for frames of `frame`'s size: the same, or scaled down with its
// proportions kept so that neither side exceeds `side`.
Size fitWithin(Size frame, std::uint32_t side);

// `size` must not exceed the image's size.
std::vector<std::uint32_t> fitImage(const ImageView& image, Size size, const PixelFormat& format);

}  // namespace x11view
