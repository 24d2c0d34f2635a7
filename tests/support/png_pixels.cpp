/*
 * Decodes PNG files with libpng's simplified API, which converts whatever layout a file stores to
 * RGBA.
 */
#include "support/png_pixels.h"

#include <png.h>

#include <cstring>

namespace test {

std::vector<std::uint8_t> pngPixels(const std::string& path, std::uint32_t& width,
                                    std::uint32_t& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  // Set only after a full decode, so a failed read leaves the caller's width and height as they
  // were.
  width = image.width;
  height = image.height;
  return pixels;
}

}  // namespace test
