#include "support/session_fixture.h"

#include "gpu_standin/engine_interfaces.h"

namespace test {

// The registry is asked for here and not in the constructor, where the call would not yet reach a
// derived fixture's override.
void SessionTest::SetUp() { engine_.emplace(plugin_, device_, engineRegistry()); }

void* SessionTest::engineRegistry() { return gpu_standin::engine::registry(); }

bool SessionTest::configure(const TempDir& dir, void* texture, const char* sessionID,
                            const char* buildID, std::int32_t flipY) {
  return plugin_.configure(dir.path().c_str(), texture, sessionID, buildID, flipY);
}

// Ends the engine before the fixture's destructor runs, so while a derived fixture's members still
// exist.
void SessionTest::TearDown() { engine_.reset(); }

gpu_standin::Texture SessionTest::makeTexture(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t pixelFormat, std::uint32_t textureType,
                                              std::uint32_t sampleCount) {
  gpu_standin::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.pixelFormat = pixelFormat;
  descriptor.textureType = textureType;
  descriptor.sampleCount = sampleCount;
  return device_.newTexture(descriptor);
}

bool SessionTest::configure(const TempDir& dir, const gpu_standin::Texture& texture,
                            const char* sessionID, const char* buildID, std::int32_t flipY) {
  return configure(dir, texture.native(), sessionID, buildID, flipY);
}

// Without a string under "file" the name becomes "<absent>", so the path names no real stream.
std::string SessionTest::streamPath(const TempDir& dir) {
  return dir.file(JsonFile(dir.file("stream.json")).string("file"));
}

}  // namespace test
