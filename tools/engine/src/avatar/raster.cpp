/*
 * Fills shapes directly in a texture's pixel memory, without blending or smoothed edges: a later
 * shape simply replaces what it covers. Gradients and ellipses are both reduced to one span per
 * row, and fillSpan does the final clipping, so shapes may reach past the canvas. Colours are
 * packed once per shape or row, then copied as four bytes.
 */
#include "avatar/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace avatar {

Canvas::Canvas(const gpu_standin::Pixels& pixels)
    : pixels_(pixels),
      bgra_(pixels.pixelFormat == KOBAL_GPU_PIXEL_BGRA8_UNORM ||
            pixels.pixelFormat == KOBAL_GPU_PIXEL_BGRA8_SRGB) {}

// Built as bytes and copied, not shifted together, so the order in memory is the same on any byte
// order of the processor.
std::uint32_t Canvas::pack(Rgb colour) const {
  const std::uint8_t bytes[4] = {bgra_ ? colour.b : colour.r, colour.g, bgra_ ? colour.r : colour.b,
                                 255};
  std::uint32_t packed = 0;
  std::memcpy(&packed, bytes, sizeof packed);
  return packed;
}

// With a width of 10, the span [-3, 4) paints pixels 0 to 3; an empty or reversed span paints
// nothing.
void Canvas::fillSpan(int y, int x0, int x1, std::uint32_t colour) const {
  if (y < 0 || y >= static_cast<int>(pixels_.height)) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, static_cast<int>(pixels_.width));
  std::uint8_t* p = pixels_.row(static_cast<std::uint32_t>(y)) + std::size_t(x0) * 4;
  for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, &colour, 4);
}

void Canvas::fillVerticalGradient(Rgb top, Rgb bottom) const {
  const int rows = static_cast<int>(pixels_.height);
  const int width = static_cast<int>(pixels_.width);
  // At least 1, so that a canvas of one row does not divide by zero and takes the top colour.
  const int last = std::max(rows - 1, 1);
  auto channel = [last](std::uint8_t a, std::uint8_t b, int y) {
    return static_cast<std::uint8_t>(a + (b - a) * y / last);
  };
  for (int y = 0; y < rows; ++y) {
    const Rgb colour{channel(top.r, bottom.r, y), channel(top.g, bottom.g, y),
                     channel(top.b, bottom.b, y)};
    fillSpan(y, 0, width, pack(colour));
  }
}

void Canvas::fillEllipse(double cx, double cy, double a, double b, double cosine, double sine,
                         std::uint32_t colour) const {
  // Written as a negated comparison so that NaN is rejected along with zero and negative axes.
  if (!(a > 0) || !(b > 0)) return;
  // With (x, y) relative to the centre, the ellipse is A x^2 + B x + C(y) <= 0.
  const double ia = 1 / (a * a);
  const double ib = 1 / (b * b);
  const double qa = cosine * cosine * ia + sine * sine * ib;
  const double qb = 2 * cosine * sine * (ia - ib);
  const double qc = sine * sine * ia + cosine * cosine * ib;
  // Half the height of the turned ellipse; without a turn it is simply b. It limits the loop to
  // rows the shape can touch.
  const double reach = std::sqrt(a * a * sine * sine + b * b * cosine * cosine);
  const int top = std::max(0, static_cast<int>(std::floor(cy - reach)));
  const int bottom =
      std::min(static_cast<int>(pixels_.height) - 1, static_cast<int>(std::ceil(cy + reach)));
  for (int row = top; row <= bottom; ++row) {
    const double y = row + 0.5 - cy;
    const double bq = qb * y;
    const double discriminant = bq * bq - 4 * qa * (qc * y * y - 1);
    // No real root means that this row's centre line misses the ellipse, which happens at the
    // rounded-out top and bottom rows.
    if (discriminant < 0) continue;
    const double root = std::sqrt(discriminant);
    const double left = cx + (-bq - root) / (2 * qa);
    const double right = cx + (-bq + root) / (2 * qa);
    // Pixel x is inside when x + 0.5 lies within [left, right].
    const int x0 = static_cast<int>(std::ceil(left - 0.5));
    // The end is exclusive. For left 2.3 and right 5.7, x0 is 2 and x1 is 6, so pixels 2 to 5 are
    // filled, with centres 2.5 to 5.5.
    const int x1 = static_cast<int>(std::floor(right - 0.5)) + 1;
    if (x1 > x0) fillSpan(row, x0, x1, colour);
  }
}

}  // namespace avatar
