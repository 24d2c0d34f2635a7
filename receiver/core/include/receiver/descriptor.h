// "stream.json": the descriptor through which the host learns which frame stream file
// a session writes and with which geometry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace receiver {

struct Descriptor {
  std::string file;  // a bare file name inside the session directory
  std::int32_t producerPID = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t pixelOrder = 0;  // 1 = B,G,R,A; 2 = R,G,B,A
  bool flipY = false;
  std::uint32_t slots = 0;
};

// Whether `name` names an entry directly inside a folder: not empty, no '/', no NUL,
// and neither "." nor "..".
bool isBareFileName(std::string_view name) noexcept;

// Parses and checks a descriptor text: the schema, every member with its JSON type,
// a bare file name, sizes from 1 to 2048, the stride that the width implies, a known
// pixel order and 3 slots. Throws ReaderError.
Descriptor parseDescriptor(std::string_view text);

}  // namespace receiver
