// The player's command line: the launcher's own arguments (the options below), then
// the launcher's "-disableaudio" and "-logFile PATH". Arguments may come in any order;
// when "-logFile" is given more than once, the last one counts, since the launcher
// puts its own after the arguments that it passes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct ProbePaths {
  std::string denied;
  std::string allowed;
  std::string report;
};

// Which GPU the engine renders with; automatic: Vulkan where a device can be made,
// the stand-in tables otherwise.
enum class GpuChoice { automatic, vulkan, standin };

struct Options {
  std::string sessionDirectory;
  std::string sessionID;
  std::string buildID;
  std::uint32_t width = 512;
  std::uint32_t height = 512;
  std::uint32_t pixelFormat = 81;
  bool flipY = false;
  std::uint32_t fps = 60;
  std::optional<std::string> pluginPath;
  std::optional<ProbePaths> probe;
  std::optional<std::int32_t> hostPID;
  bool hideWindows = false;
  GpuChoice gpu = GpuChoice::automatic;
  bool vulkanValidation = false;
  // A fault for tests: the Vulkan device is lost for good after this many frames.
  std::optional<std::uint64_t> loseGpuAfter;
  std::optional<std::string> logFile;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was understood
};

ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// The path after the last "-logFile", found before the rest is parsed, so that even a
// command line that cannot be understood is reported in the log.
std::optional<std::string> findLogFile(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace engine
