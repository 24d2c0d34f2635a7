// A session directory's stream files written by hand, the way the producer lays them
// out, so that the reader can be shown each way in which they can be wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "kobal/frame_stream.h"
#include "support/temp_dir.h"

namespace test {

struct StreamShape {
  std::uint32_t width = 5;  // rows of 20 bytes, padded to 256
  std::uint32_t height = 3;
  std::uint32_t pixelOrder = kobal::stream::kPixelOrderBGRA;
  bool flipY = false;
  std::int32_t producerPID = 4321;
  std::string file = "frames-4321-0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0.bin";
};

// The descriptor text for `shape`, changed as JsonObject::changed: each override
// replaces or adds a member's JSON text, and an empty override removes the member.
std::string descriptorText(const StreamShape& shape,
                           const std::map<std::string, std::string>& overrides = {});

// The frame stream file of `shape` in a folder, mapped for writing, with its
// descriptor beside it.
class StreamFiles {
 public:
  StreamFiles(const TempDir& dir, const StreamShape& shape);
  StreamFiles(const StreamFiles&) = delete;
  StreamFiles& operator=(const StreamFiles&) = delete;
  ~StreamFiles();

  const StreamShape& shape() const { return shape_; }
  std::string path() const { return dir_.file(shape_.file); }
  std::string descriptorPath() const { return dir_.file(kobal::stream::kDescriptorName); }
  kobal::stream::Header& header() { return *kobal::stream::headerAt(mapping_); }
  std::uint8_t* slot(std::size_t index);

  // The writer's publication, W1 to W6, of a frame whose pixel bytes are all `fill`.
  void publish(std::uint8_t fill);
  // The same with each row's bytes given by `rowFill` and a timestamp of the caller's.
  void publish(const std::function<std::uint8_t(std::uint32_t row)>& rowFill,
               std::uint64_t timestampNs);

 private:
  const TempDir& dir_;
  StreamShape shape_;
  kobal::stream::Geometry geometry_;
  void* mapping_ = nullptr;
};

}  // namespace test
