// Frames saved as PNG and read back with libpng: channels in R,G,B,A order, rows top
// first, no row padding.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kobal/frame_stream.h"
#include "receiver/error.h"
#include "receiver/png.h"
#include "support/temp_dir.h"

namespace test {
namespace {

struct PngCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelOrder;
  bool flipY;
};

void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

// Channel values that differ by pixel, row and channel, so that a swap, a flip or a
// wrong stride changes what is read back.
std::uint8_t channel(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  return static_cast<std::uint8_t>(x * 7 + y * 31 + c * 61 + 1);
}

std::vector<std::uint8_t> readBack(const std::string& path, std::uint32_t& width,
                                   std::uint32_t& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << image.message;
    return {};
  }
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA) << "no alpha channel";
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << image.message;
    return {};
  }
  width = image.width;
  height = image.height;
  return pixels;
}

class PngRoundTrip : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRoundTrip, ShowsTheFrameAsPresented) {
  const PngCase& c = GetParam();
  const auto g = kobal::stream::geometry(c.width, c.height);
  // Slot rows: the texture's row y holds the pixels of stored row y; the padding is
  // filled with a value no pixel has, so that any of it in the image shows.
  std::vector<std::uint8_t> slot(g.frameBytes, 0xEE);
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      std::uint8_t* p = slot.data() + std::size_t{y} * g.stride + std::size_t{x} * 4;
      const std::uint8_t r = channel(x, y, 0), gr = channel(x, y, 1), b = channel(x, y, 2),
                         a = channel(x, y, 3);
      if (c.pixelOrder == kobal::stream::kPixelOrderBGRA) {
        p[0] = b, p[1] = gr, p[2] = r, p[3] = a;
      } else {
        p[0] = r, p[1] = gr, p[2] = b, p[3] = a;
      }
    }
  }
  TempDir dir;
  const std::string path = dir.file("frame.png");
  receiver::writePng(path, {slot.data(), c.width, c.height, g.stride,
                            static_cast<platform::PixelOrder>(c.pixelOrder), c.flipY});

  std::uint32_t width = 0, height = 0;
  const std::vector<std::uint8_t> image = readBack(path, width, height);
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t stored = c.flipY ? c.height - 1 - y : y;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint32_t ch = 0; ch < 4; ++ch) {
        if (image[(std::size_t{y} * width + x) * 4 + ch] != channel(x, stored, ch)) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

const PngCase kPngCases[] = {
    {"BgraPadded", 5, 3, kobal::stream::kPixelOrderBGRA, false},
    {"BgraFlipped", 5, 3, kobal::stream::kPixelOrderBGRA, true},
    {"RgbaPadded", 5, 3, kobal::stream::kPixelOrderRGBA, false},
    {"RgbaFlipped", 5, 3, kobal::stream::kPixelOrderRGBA, true},
    {"WideRowsFlipped", 65, 4, kobal::stream::kPixelOrderBGRA, true},  // stride 512
    {"NoPadding", 64, 2, kobal::stream::kPixelOrderRGBA, false},
    {"OnePixel", 1, 1, kobal::stream::kPixelOrderBGRA, true},
};

INSTANTIATE_TEST_SUITE_P(Frames, PngRoundTrip, ::testing::ValuesIn(kPngCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PngWrite, ReportsAFileThatCannotBeWritten) {
  TempDir dir;
  std::vector<std::uint8_t> slot(256);
  try {
    receiver::writePng(dir.file("missing/frame.png"),
                       {slot.data(), 1, 1, 256, platform::PixelOrder::bgra, false});
    FAIL() << "written";
  } catch (const receiver::PngError& error) {
    EXPECT_NE(std::string(error.what()).find("missing/frame.png"), std::string::npos);
  }
}

}  // namespace
}  // namespace test
