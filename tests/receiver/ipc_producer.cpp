// The producer half of the two-process frame test: plays the engine around the real
// plug-in on the GPU stand-in and publishes frames as fast as it can.
//
//   reader_ipc_producer SESSION_DIR WIDTH HEIGHT FRAMES
//
// Configures a session on a texture of that size and activates a presentation, says
// "ready" on standard output, and waits for a line on standard input. Then it renders
// FRAMES frames: frame n fills every 8-byte word of the texture with n, so that any
// mix of two frames shows. At most three frames are in flight, so that none is dropped and
// the n-th publication (frame sequence 2n) is frame n. It ends the session and exits
// 0 when the producer's own report counts every frame completed and none dropped.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "gpu_standin/device.h"
#include "gpu_standin/engine_interfaces.h"
#include "receiver/status.h"
#include "support/plugin_library.h"
#include "support/temp_dir.h"

namespace {

namespace gpu = gpu_standin;

int fail(const std::string& why) {
  std::fprintf(stderr, "reader_ipc_producer: %s\n", why.c_str());
  return 1;
}

int produce(const std::string& directory, std::uint32_t width, std::uint32_t height,
            std::uint64_t frames) {
  const auto& plugin = test::plugin();
  gpu::Device device;
  gpu::engine::setDevice(device.native());
  plugin.load(gpu::engine::registry());

  gpu::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  const gpu::Texture texture = device.newTexture(descriptor);
  if (!plugin.configure(directory.c_str(), texture.native(), "ipc-session", "ipc-build", 0)) {
    return fail("configuration refused");
  }
  plugin.setPresentation(1, 1, 1);
  std::cout << "ready" << std::endl;
  std::string go;
  if (!std::getline(std::cin, go)) return fail("no go from the reader");

  for (std::uint64_t n = 1; n <= frames; ++n) {
    gpu::CommandBuffer commandBuffer = device.newCommandBuffer();
    commandBuffer.draw(texture, [n](const gpu::Pixels& pixels) {
      const std::size_t bytes = pixels.rowBytes() * pixels.height;
      for (std::size_t offset = 0; offset < bytes; offset += sizeof n) {
        std::memcpy(pixels.data + offset, &n, sizeof n);
      }
    });
    void* submission = plugin.createSubmission(1, 1);
    if (submission == nullptr) return fail("no Submission for frame " + std::to_string(n));
    gpu::engine::beginRecording(commandBuffer);
    plugin.getRenderEvent()(0, submission);
    gpu::engine::endRecording();
    commandBuffer.commit();
    // Command buffers finish in commit order: once this one has, so have the two
    // before it, and the next three find a free staging buffer each.
    if (n % 3 == 0) commandBuffer.waitUntilCompleted();
  }
  device.drain();
  plugin.stop();
  const auto status = receiver::parseStatus(test::readFile(directory + "/status.json"));
  plugin.unload();
  if (!status) return fail("no valid status.json after the stop");
  if (status->state != "stopping" || status->completedFrames != frames ||
      status->droppedFrames != 0) {
    return fail("status " + status->state + ": " + std::to_string(status->completedFrames) +
                " completed, " + std::to_string(status->droppedFrames) + " dropped");
  }
  return 0;
}

// A positive decimal number that fits T, or 0.
template <typename T>
T positive(const char* text) {
  T value = 0;
  const std::string digits = text;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: reader_ipc_producer SESSION_DIR WIDTH HEIGHT FRAMES");
  const auto width = positive<std::uint32_t>(argv[2]);
  const auto height = positive<std::uint32_t>(argv[3]);
  const auto frames = positive<std::uint64_t>(argv[4]);
  if (width == 0 || height == 0 || frames == 0) {
    return fail("usage: reader_ipc_producer SESSION_DIR WIDTH HEIGHT FRAMES");
  }
  return produce(argv[1], width, height, frames);
}
