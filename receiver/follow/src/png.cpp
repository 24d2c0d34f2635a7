#include "receiver/png.h"

#include <png.h>

#include <cstring>

namespace receiver {

void writePng(const std::string& path, const FrameImage& frame) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = frame.width;
  image.height = frame.height;
  // libpng puts the channels back into R,G,B,A order itself.
  image.format = frame.order == platform::PixelOrder::bgra ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA;
  // The stride (in bytes, which are the components here) skips the row padding; a
  // negative one tells libpng that the bottom row comes first in memory, which is
  // the vertical flip.
  const auto stride = static_cast<png_int_32>(frame.stride);
  if (png_image_write_to_file(&image, path.c_str(), 0, frame.bytes,
                              frame.bottomUp ? -stride : stride, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw PngError("cannot write " + path + ": " + reason);
  }
}

}  // namespace receiver
