// Filled shapes drawn as horizontal spans of one colour: one square root per row of
// a shape and plain stores per pixel, so that a frame costs little more than
// writing its pixels once or twice.
#pragma once

#include <cstdint>

#include "avatar/avatar_state.h"
#include "gpu_standin/texture.h"

namespace avatar {

class Canvas {
 public:
  explicit Canvas(const gpu_standin::Pixels& pixels);

  std::uint32_t width() const { return pixels_.width; }
  std::uint32_t height() const { return pixels_.height; }

  // A colour in the texture's byte order (RGBA for formats 70 and 71, BGRA for 80
  // and 81), alpha 255.
  std::uint32_t pack(Rgb colour) const;
  // Pixels [x0, x1) of row y, clipped to the canvas.
  void fillSpan(int y, int x0, int x1, std::uint32_t colour) const;
  // Each row one colour, from `top` at row 0 to `bottom` at the last row.
  void fillVerticalGradient(Rgb top, Rgb bottom) const;
  // The ellipse with semi-axes a and b around (cx, cy), turned by the angle whose
  // cosine and sine are given; a pixel belongs to it when its centre does.
  void fillEllipse(double cx, double cy, double a, double b, double cosine, double sine,
                   std::uint32_t colour) const;

 private:
  gpu_standin::Pixels pixels_;
  bool bgra_;
};

}  // namespace avatar
