// A test that plays the engine around one plug-in: a GPU stand-in device, the
// engine's registry handed to UnityPluginLoad, textures to configure sessions on, and
// readers for the session's documents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gpu_standin/device.h"
#include "gpu_standin/texture.h"
#include "platform/json_reader.h"
#include "support/engine_harness.h"
#include "support/plugin_library.h"
#include "support/temp_dir.h"

namespace test {

// One JSON document read from disk and parsed.
class JsonFile {
 public:
  explicit JsonFile(const std::string& path) : text_(readFile(path)), document_(text_) {}
  platform::json::Value root() const { return document_.root(); }
  const std::string& text() const { return text_; }
  std::string string(std::string_view key) const {
    return root().find(key).asString().value_or("<absent>");
  }
  std::uint64_t unsignedValue(std::string_view key) const {
    return root().find(key).asUInt64().value_or(~std::uint64_t{0});
  }

 private:
  std::string text_;
  platform::json::Document document_;
};

class SessionTest : public ::testing::Test {
 protected:
  // On the built module unless told otherwise (linked_plugin.h).
  explicit SessionTest(const PluginLibrary& plugin = test::plugin()) : plugin_(plugin) {}
  void SetUp() override;
  void TearDown() override;

  gpu_standin::Texture makeTexture(std::uint32_t width, std::uint32_t height,
                                   std::uint32_t pixelFormat = 81, std::uint32_t textureType = 2,
                                   std::uint32_t sampleCount = 1);
  bool configure(const TempDir& dir, const gpu_standin::Texture& texture,
                 const char* sessionID = "session-1", const char* buildID = "build-1",
                 std::int32_t flipY = 0);
  // On the engine's native texture handle.
  bool configure(const TempDir& dir, void* texture, const char* sessionID = "session-1",
                 const char* buildID = "build-1", std::int32_t flipY = 0);
  // The registry that SetUp loads the plug-in with: the GPU stand-in's.
  virtual void* engineRegistry();
  // The frame stream file that "stream.json" in `dir` names.
  static std::string streamPath(const TempDir& dir);

  const PluginLibrary& plugin_;
  gpu_standin::Device device_;
  std::optional<StandinEngine> engine_;  // from SetUp to TearDown
};

}  // namespace test
