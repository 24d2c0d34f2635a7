// The image a PNG file holds, for tests that compare what a program wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// R,G,B,A rows without padding, with the image's size; empty when it is not a PNG.
std::vector<std::uint8_t> pngPixels(const std::string& path, std::uint32_t& width,
                                    std::uint32_t& height);

}  // namespace test
