// A frame's picture as it lies in memory: 8-bit channels, four to a pixel, rows of
// `stride` bytes. The one vocabulary for a frame's layout wherever one is read, saved
// or shown: the order of a pixel's bytes and whether its rows run bottom first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The order of a pixel's four bytes; the values are the frame stream's "pixelOrder".
enum class PixelOrder : std::uint32_t { bgra = 1, rgba = 2 };

struct ImageView {
  const std::uint8_t* bytes;  // `height` rows of `stride` bytes
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  PixelOrder order;
  bool bottomUp;  // the picture's top row is the last row in `bytes` (the stream's flipY)
};

// Where red and blue lie within a pixel (green is 1, alpha 3).
constexpr std::size_t redIndex(PixelOrder order) { return order == PixelOrder::bgra ? 2 : 0; }
constexpr std::size_t blueIndex(PixelOrder order) { return order == PixelOrder::bgra ? 0 : 2; }

// Row `y` of the picture counted from its top.
constexpr const std::uint8_t* rowFromTop(const ImageView& image, std::uint32_t y) {
  return image.bytes + std::size_t{image.bottomUp ? image.height - 1 - y : y} * image.stride;
}

}  // namespace platform
