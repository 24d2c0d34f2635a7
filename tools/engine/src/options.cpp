/*
 * Turns the player's command line into an Options value and an error text. parseOptions walks the
 * arguments through one command_line::Arguments cursor, which hands out option names, reads their
 * values and gathers failures; a branch stores a value in Options, and rules that span several
 * options are checked after the walk. findLogFile is a separate scan over the raw arguments that
 * shares no state with the parser and reports no errors.
 */
#include "engine/options.h"

#include <limits>
#include <string>

#include "command_line/arguments.h"

namespace engine {
namespace {

// The largest texture the player makes; the plug-in accepts up to 2048.
constexpr std::uint32_t kMaxDimension = 16384;
// At this limit Scripts::frameLoop spaces frames 1 ms apart. The option also takes 0, which that
// loop treats as no pacing at all.
constexpr std::uint32_t kMaxFps = 1000;

}  // namespace

// Nothing ties this text to the parser, so a new option needs both a branch in parseOptions and an
// entry here, and changed limits must be carried over by hand. The literals join into one string,
// hence the newline at the end of each.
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

// An option's value is read by the same cursor that yields the names, so each branch must consume
// exactly the values its option takes; otherwise the next turn would read a leftover value as an
// option name.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  command_line::Arguments args(arguments);
  // Gives "a whole number from 1 to 16384", the wording handed over with both the width and the
  // height.
  const std::string kDimension = "a whole number from 1 to " + std::to_string(kMaxDimension);

  while (const std::string* next = args.next()) {
    const std::string& argument = *next;
    // Receives the index of the word that oneOf matched, so the order of the words in a call
    // decides what the index means.
    std::size_t chosen = 0;
    if (argument == "--session-dir") {
      args.text(o.sessionDirectory);
    } else if (argument == "--session-id") {
      args.text(o.sessionID);
    } else if (argument == "--build-id") {
      args.text(o.buildID);
    } else if (argument == "--width") {
      args.number<std::uint32_t>(1, kMaxDimension, o.width, kDimension);
    } else if (argument == "--height") {
      args.number<std::uint32_t>(1, kMaxDimension, o.height, kDimension);
    } else if (argument == "--pixel-format") {
      // "71" is index 0 and "81" is index 1, so `--pixel-format 81` stores 81. When neither
      // matches, the format keeps its earlier value.
      if (args.oneOf({"71", "81"}, chosen)) o.pixelFormat = chosen == 0 ? 71 : 81;
    } else if (argument == "--flip") {
      o.flipY = true;
    } else if (argument == "--fps") {
      args.number<std::uint32_t>(0, kMaxFps, o.fps,
                                 "a whole number from 0 to " + std::to_string(kMaxFps));
    } else if (argument == "--plugin") {
      std::string path;
      // The value goes through a local, so the option is assigned only when one was read.
      if (args.text(path)) o.pluginPath = path;
    } else if (argument == "--probe") {
      ProbePaths probe;
      // The three values are read strictly from left to right: `--probe a b r` gives denied a,
      // allowed b, report r. The probe is stored only as a complete set, since
      // Scripts::runStartChecks uses all three paths.
      if (args.text(probe.denied) && args.text(probe.allowed) && args.text(probe.report)) {
        o.probe = probe;
      }
    } else if (argument == "--host-pid") {
      std::int32_t pid = 0;
      // Zero and negative numbers are outside the range. Without a stored identifier Scripts
      // neither asks the plug-in to watch a process nor checks on one later.
      if (args.number<std::int32_t>(1, std::numeric_limits<std::int32_t>::max(), pid,
                                    "a process identifier")) {
        o.hostPID = pid;
      }
    } else if (argument == "--hide-windows") {
      o.hideWindows = true;
    } else if (argument == "--gpu") {
      if (args.oneOf({"vulkan", "standin"}, chosen)) {
        o.gpu = chosen == 0 ? GpuChoice::vulkan : GpuChoice::standin;
      }
    } else if (argument == "--vulkan-validation") {
      o.vulkanValidation = true;
    } else if (argument == "--lose-gpu-after") {
      std::uint64_t frames = 0;
      if (args.number<std::uint64_t>(0, std::numeric_limits<std::uint64_t>::max(), frames,
                                     "a whole number of frames")) {
        o.loseGpuAfter = frames;
      }
    } else if (argument == "-disableaudio") {
      // The player has no audio.
    } else if (argument == "-logFile") {
      std::string path;
      if (args.text(path)) o.logFile = path;
    } else if (argument == "--help") {
      o.help = true;
    } else {
      args.fail("unknown argument: " + argument);
    }
  }
  // These checks wait for the end of the walk because options may come in any order. A help
  // request skips them, so `--help` alone needs no session options.
  if (!args.failed() && !o.help) {
    // A field that is still empty counts as not given. The chain reports at most one of these
    // problems, in this order.
    if (o.sessionDirectory.empty()) args.fail("--session-dir is required");
    else if (o.sessionID.empty()) args.fail("--session-id is required");
    else if (o.buildID.empty()) args.fail("--build-id is required");
    else if (o.loseGpuAfter && o.gpu != GpuChoice::vulkan) {
      args.fail("--lose-gpu-after needs --gpu vulkan");
    }
  }
  // Read last, because the checks above can still fail the parse.
  parsed.error = args.error();
  return parsed;
}

// The last usable value wins: for `-logFile a -logFile b` the result is b. Empty values are passed
// over, and so is a final `-logFile` with nothing after it.
std::optional<std::string> findLogFile(const std::vector<std::string>& arguments) {
  std::optional<std::string> found;
  // Comparing i + 1 with the size, rather than i with size - 1, keeps an empty list from wrapping
  // the unsigned size around.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-logFile" && !arguments[i + 1].empty()) found = arguments[i + 1];
  }
  return found;
}

}  // namespace engine
