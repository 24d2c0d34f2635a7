#include "engine/options.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace engine {
namespace {

// The largest texture the player makes; the plug-in accepts up to 2048.
constexpr std::uint32_t kMaxDimension = 16384;
constexpr std::uint32_t kMaxFps = 1000;

template <typename Int>
bool parseInteger(std::string_view text, Int low, Int high, Int& out) {
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

const char* const kUsage =
    "usage: UnityPlayer --session-dir DIR --session-id ID --build-id ID [option...]\n"
    "  --session-dir DIR       session directory: a folder of this user with mode 0700\n"
    "  --session-id ID         session identifier for the status report\n"
    "  --build-id ID           build identifier for the status report\n"
    "  --width N, --height N   render texture size in pixels (default 512 x 512)\n"
    "  --pixel-format F        71 (RGBA8 sRGB) or 81 (BGRA8 sRGB, the default)\n"
    "  --flip                  render bottom row first, as a flipped render target\n"
    "                          does; the stream tells its reader to flip it back\n"
    "  --fps N                 frames per second, 0 for as fast as possible (default 60)\n"
    "  --plugin PATH           the plug-in module (default: ../PlugIns/KobalFrames.so\n"
    "                          beside the executable's real path)\n"
    "  --probe DENIED ALLOWED REPORT\n"
    "                          run the isolation probe before configuring, log the result\n"
    "  --host-pid PID          watch the host process; stop once it is gone\n"
    "  --hide-windows          hide the player's windows at start\n"
    "  --gpu vulkan|standin    the GPU to render with (default: Vulkan where a device can\n"
    "                          be made, the stand-in tables otherwise)\n"
    "  --vulkan-validation     turn the Khronos validation layer on (as does naming it in\n"
    "                          VK_INSTANCE_LAYERS); each of its messages is a log line\n"
    "  --lose-gpu-after N      a fault for tests, with --gpu vulkan: after N frames the\n"
    "                          device is lost for good, for the player and the plug-in\n"
    "  -disableaudio           accepted and ignored\n"
    "  -logFile PATH           write the log, and standard error, to PATH\n"
    "  --help                  show this text\n"
    "Standard input carries the host's messages, one JSON document per line: control\n"
    "messages and playback envelopes. A \"shutdown\" command or the end of the input\n"
    "stops the session and ends the player.\n"
    "Exit status: 0 when the session ended as asked (shutdown, end of input, a signal,\n"
    "the host's exit); 1 on any other failure; 2 for a command line it cannot\n"
    "understand; 3 when the process named by --host-pid is not the host application\n"
    "(nothing is rendered); 4 when the GPU device is lost for good (the session is\n"
    "stopped first). The log's last line says why.\n";

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  std::string& error = parsed.error;
  std::size_t i = 0;
  // The value after option `name`, or nothing (with the error set).
  auto value = [&](const std::string& name) -> const std::string* {
    if (i + 1 >= arguments.size()) {
      error = name + " needs a value";
      return nullptr;
    }
    return &arguments[++i];
  };
  auto dimension = [&](const std::string& name, std::uint32_t& out) {
    const std::string* v = value(name);
    if (v != nullptr && !parseInteger<std::uint32_t>(*v, 1, kMaxDimension, out)) {
      error = name + " takes a whole number from 1 to " + std::to_string(kMaxDimension);
    }
  };
  auto text = [&](const std::string& name, std::string& out) {
    if (const std::string* v = value(name)) {
      if (v->empty()) error = name + " needs a non-empty value";
      out = *v;
    }
  };

  for (; i < arguments.size() && error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--session-dir") {
      text(argument, o.sessionDirectory);
    } else if (argument == "--session-id") {
      text(argument, o.sessionID);
    } else if (argument == "--build-id") {
      text(argument, o.buildID);
    } else if (argument == "--width") {
      dimension(argument, o.width);
    } else if (argument == "--height") {
      dimension(argument, o.height);
    } else if (argument == "--pixel-format") {
      const std::string* v = value(argument);
      if (v != nullptr && *v != "71" && *v != "81") {
        error = "--pixel-format takes 71 or 81";
      } else if (v != nullptr) {
        o.pixelFormat = *v == "71" ? 71 : 81;
      }
    } else if (argument == "--flip") {
      o.flipY = true;
    } else if (argument == "--fps") {
      const std::string* v = value(argument);
      if (v != nullptr && !parseInteger<std::uint32_t>(*v, 0, kMaxFps, o.fps)) {
        error = "--fps takes a whole number from 0 to " + std::to_string(kMaxFps);
      }
    } else if (argument == "--plugin") {
      std::string path;
      text(argument, path);
      o.pluginPath = path;
    } else if (argument == "--probe") {
      ProbePaths probe;
      text(argument, probe.denied);
      if (error.empty()) text(argument, probe.allowed);
      if (error.empty()) text(argument, probe.report);
      o.probe = probe;
    } else if (argument == "--host-pid") {
      std::int32_t pid = 0;
      const std::string* v = value(argument);
      if (v != nullptr &&
          !parseInteger<std::int32_t>(*v, 1, std::numeric_limits<std::int32_t>::max(), pid)) {
        error = "--host-pid takes a process identifier";
      }
      o.hostPID = pid;
    } else if (argument == "--hide-windows") {
      o.hideWindows = true;
    } else if (argument == "--gpu") {
      const std::string* v = value(argument);
      if (v != nullptr && *v != "vulkan" && *v != "standin") {
        error = "--gpu takes vulkan or standin";
      } else if (v != nullptr) {
        o.gpu = *v == "vulkan" ? GpuChoice::vulkan : GpuChoice::standin;
      }
    } else if (argument == "--vulkan-validation") {
      o.vulkanValidation = true;
    } else if (argument == "--lose-gpu-after") {
      std::uint64_t frames = 0;
      const std::string* v = value(argument);
      if (v != nullptr &&
          !parseInteger<std::uint64_t>(*v, 0, std::numeric_limits<std::uint64_t>::max(), frames)) {
        error = "--lose-gpu-after takes a whole number of frames";
      }
      o.loseGpuAfter = frames;
    } else if (argument == "-disableaudio") {
      // The player has no audio.
    } else if (argument == "-logFile") {
      std::string path;
      text(argument, path);
      o.logFile = path;
    } else if (argument == "--help") {
      o.help = true;
    } else {
      error = "unknown argument: " + argument;
    }
  }
  if (error.empty() && !o.help) {
    if (o.sessionDirectory.empty()) error = "--session-dir is required";
    else if (o.sessionID.empty()) error = "--session-id is required";
    else if (o.buildID.empty()) error = "--build-id is required";
    else if (o.loseGpuAfter && o.gpu != GpuChoice::vulkan) {
      error = "--lose-gpu-after needs --gpu vulkan";
    }
  }
  return parsed;
}

std::optional<std::string> findLogFile(const std::vector<std::string>& arguments) {
  std::optional<std::string> found;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-logFile" && !arguments[i + 1].empty()) found = arguments[i + 1];
  }
  return found;
}

}  // namespace engine
