/*
 * Shrinks a frame by picking one source pixel per output pixel, without blending. fitWithin
 * chooses the size; fitImage walks it row by row, finding sources with centre and packing channels
 * with place.
 */
#include "x11view/fit_image.h"

#include <algorithm>
#include <bit>

namespace x11view {
namespace {

std::uint32_t place(std::uint8_t channel, std::uint32_t mask) {
  // The channel's 8 bits, cut or widened to the mask's width, at the mask's place.
  const int width = std::popcount(mask);
  // Widening fills the low bits with zeros, so 255 in a 10-bit mask becomes 1020, not 1023.
  const std::uint32_t value =
      width >= 8 ? std::uint32_t{channel} << (width - 8) : std::uint32_t{channel} >> (8 - width);
  return (value << std::countr_zero(mask)) & mask;
}

// The source index under the centre of destination index `d` of `to`.
std::uint32_t centre(std::uint32_t d, std::uint32_t to, std::uint32_t from) {
  // This is (d + 0.5) * from / to in integers, 64-bit so the product cannot overflow; for d < to
  // the result stays below from. From 1024 to 512, d = 511 gives 1023.
  return static_cast<std::uint32_t>((std::uint64_t{2} * d + 1) * from / (std::uint64_t{2} * to));
}

}  // namespace

Size fitWithin(Size frame, std::uint32_t side) {
  const std::uint32_t longest = std::max(frame.width, frame.height);
  if (longest <= side) return frame;
  const auto scaled = [&](std::uint32_t length) {
    // 1920x1080 with side 512 gives 512x288; the floor of 1 keeps a very thin frame from losing a
    // side.
    return std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::uint64_t{length} * side / longest));
  };
  return {scaled(frame.width), scaled(frame.height)};
}

std::vector<std::uint32_t> fitImage(const ImageView& image, Size size, const PixelFormat& format) {
  std::vector<std::uint32_t> pixels(std::size_t{size.width} * size.height);
  const std::size_t red = platform::redIndex(image.order);
  const std::size_t blue = platform::blueIndex(image.order);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const std::uint8_t* row = platform::rowFromTop(image, centre(y, size.height, image.height));
    std::uint32_t* out = pixels.data() + std::size_t{y} * size.width;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const std::uint8_t* p = row + std::size_t{centre(x, size.width, image.width)} * 4;
      const std::uint32_t value = place(p[red], format.redMask) | place(p[1], format.greenMask) |
                                  place(p[blue], format.blueMask);
      // The masks describe the pixel's value, so bytes are swapped only once all channels are in
      // place.
      out[x] = format.swapBytes ? __builtin_bswap32(value) : value;
    }
  }
  return pixels;
}

}  // namespace x11view
