// The host stand-in's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Options {
  std::optional<std::string> renderer;  // Renderer.app; default: the build's own
  std::string output = "avatar-output";
  double seconds = 12;  // the scripted show, from the first frame to the shutdown
  std::uint32_t width = 512;
  std::uint32_t height = 512;
  std::uint32_t fps = 60;
  // The file the renderer must not be able to read; default: this program's own file.
  std::optional<std::string> probeDenied;
  bool window = false;                // the live viewer
  std::optional<std::string> record;  // a video file of the show
  bool camera = false;                // the avatar as a PipeWire camera
  // More arguments for the engine player, after the host's own (faults for tests).
  std::vector<std::string> playerArguments;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was understood
};

ParsedOptions parseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace host
