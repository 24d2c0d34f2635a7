// A contact sheet: frames from across a run, scaled down and laid out in a grid, so
// that one picture shows how the avatar moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "receiver/png.h"

namespace host {

// A scaled-down frame: R,G,B,A, top row first, no padding.
struct Thumbnail {
  std::uint64_t sequence = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// `image` shrunk by the whole factor that brings its width to at most `maxWidth`,
// each pixel the mean of the block it stands for, presented the way the host shows
// it (channel order and vertical flip applied).
Thumbnail makeThumbnail(const receiver::FrameImage& image, std::uint64_t sequence,
                        std::uint32_t maxWidth);

// Lays out `thumbnails` (all of one size) left to right, top to bottom, `columns` to a
// row, on a dark background, and writes the sheet as a PNG. Throws
// receiver::PngError when it cannot be written.
void writeContactSheet(const std::string& path, const std::vector<Thumbnail>& thumbnails,
                       std::uint32_t columns);

}  // namespace host
