/*
 * Shrinks frames by averaging square blocks of pixels and pastes the results into one grid
 * picture. Channel order and row direction are settled while shrinking, so the thumbnails share
 * one layout and the sheet is built from plain row copies. The first thumbnail sets the tile size
 * for the whole sheet.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <stdexcept>

namespace host {
namespace {

constexpr std::uint32_t kGap = 6;  // pixels between tiles and around the sheet
constexpr std::uint8_t kBackground = 32;

}  // namespace

Thumbnail makeThumbnail(const receiver::FrameImage& image, std::uint64_t sequence,
                        std::uint32_t maxWidth) {
  // Rounded up, so that the result never exceeds `maxWidth`: 512 pixels with a limit of 160 give
  // (512 + 159) / 160 = 4, and so a width of 128. An image already narrow enough keeps factor 1.
  const std::uint32_t factor = std::max<std::uint32_t>(1, (image.width + maxWidth - 1) / maxWidth);
  Thumbnail t;
  t.sequence = sequence;
  t.width = std::max<std::uint32_t>(1, image.width / factor);
  t.height = std::max<std::uint32_t>(1, image.height / factor);
  t.rgba.resize(std::size_t{t.width} * t.height * 4);
  const std::size_t red = platform::redIndex(image.order);
  const std::size_t blue = platform::blueIndex(image.order);
  for (std::uint32_t ty = 0; ty < t.height; ++ty) {
    for (std::uint32_t tx = 0; tx < t.width; ++tx) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      std::uint32_t count = 0;
      // The bounds matter when a side is shorter than the factor: a height of 2 with factor 4
      // still makes one row, averaged over the 2 rows there are.
      for (std::uint32_t y = ty * factor; y < std::min(image.height, (ty + 1) * factor); ++y) {
        const std::uint8_t* line = platform::rowFromTop(image, y);
        for (std::uint32_t x = tx * factor; x < std::min(image.width, (tx + 1) * factor); ++x) {
          const std::uint8_t* pixel = line + std::size_t{x} * 4;
          sum[0] += pixel[red];
          sum[1] += pixel[1];
          sum[2] += pixel[blue];
          sum[3] += pixel[3];
          ++count;
        }
      }
      std::uint8_t* out = &t.rgba[(std::size_t{ty} * t.width + tx) * 4];
      // Adding half the count rounds to the nearest value: a sum of 7 over 4 pixels gives 9 / 4 =
      // 2, not 1.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return t;
}

void writeContactSheet(const std::string& path, const std::vector<Thumbnail>& thumbnails,
                       std::uint32_t columns) {
  if (thumbnails.empty() || columns == 0) throw std::invalid_argument("no frames for a sheet");
  const std::uint32_t tileWidth = thumbnails.front().width;
  const std::uint32_t tileHeight = thumbnails.front().height;
  const auto count = static_cast<std::uint32_t>(thumbnails.size());
  const std::uint32_t across = std::min(columns, count);
  // Rounded up for a last row that is not full: 10 thumbnails in 4 columns take 13 / 4 = 3 rows.
  const std::uint32_t down = (count + columns - 1) / columns;
  const std::uint32_t width = kGap + across * (tileWidth + kGap);
  const std::uint32_t height = kGap + down * (tileHeight + kGap);
  std::vector<std::uint8_t> sheet(std::size_t{width} * height * 4, kBackground);
  // The fill above also set alpha to the background value; the sheet has to be opaque.
  for (std::size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
  for (std::uint32_t n = 0; n < count; ++n) {
    const Thumbnail& t = thumbnails[n];
    const std::uint32_t left = kGap + (n % columns) * (tileWidth + kGap);
    const std::uint32_t top = kGap + (n / columns) * (tileHeight + kGap);
    // A thumbnail larger than the first is cropped to the tile, so it cannot run into its
    // neighbours or past the sheet.
    for (std::uint32_t y = 0; y < std::min(t.height, tileHeight); ++y) {
      std::copy_n(&t.rgba[std::size_t{y} * t.width * 4],
                  std::size_t{std::min(t.width, tileWidth)} * 4,
                  &sheet[(std::size_t{top + y} * width + left) * 4]);
    }
  }
  receiver::writePng(path, receiver::FrameImage{sheet.data(), width, height, width * 4,
                                                platform::PixelOrder::rgba, false});
}

}  // namespace host
