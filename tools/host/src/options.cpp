#include "host/options.h"

#include <charconv>
#include <string_view>

namespace host {
namespace {

template <typename Number>
bool parseNumber(std::string_view text, Number low, Number high, Number& out) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= low) ||
      !(value <= high)) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

const char* const kUsage =
    "usage: palvenworks.palvendeck [option...]\n"
    "Starts the renderer the way the host application does, steers the avatar through a\n"
    "short scripted show (head pose, blinks, emotions, clips, a stretch of speech, and a\n"
    "presentation that is shown, hidden and shown again), follows the frames it\n"
    "publishes and leaves a contact sheet, the last frame and a summary.\n"
    "  --renderer PATH      Renderer.app to start (default: the one of this build)\n"
    "  --output DIR         where the results go (default: ./avatar-output)\n"
    "  --seconds S          length of the show in seconds, 3 to 600; fractions and\n"
    "                       exponents are fine (4.5, 1e2) (default 12)\n"
    "  --width N, --height N  frame size in pixels, 16 to 2048 (default 512 x 512)\n"
    "  --fps N              frames per second the renderer aims at, 1 to 240 (default 60)\n"
    "  --probe-denied FILE  a readable file that the sandbox must keep from the renderer\n"
    "                       (default: this program's own file)\n"
    "  --window             show the frames as they arrive in a window (needs a display);\n"
    "                       closing it stops the show as Ctrl-C does\n"
    "  --record FILE        record the show as a video file through GStreamer, hidden\n"
    "                       stretch included: VP8 in WebM (.webm) or Matroska\n"
    "  --help               show this text\n"
    "The renderer keeps its files in the data folder of the user's home folder (from the\n"
    "password database): Library/Application Support/Norvi/BrisaneAvatar.\n";

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  std::string& error = parsed.error;
  for (std::size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    const std::string& name = arguments[i];
    auto value = [&]() -> const std::string* {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        error = name + " needs a value";
        return nullptr;
      }
      return &arguments[++i];
    };
    auto size = [&](std::uint32_t& out) {
      if (const std::string* v = value(); v && !parseNumber<std::uint32_t>(*v, 16, 2048, out)) {
        error = name + " takes a whole number from 16 to 2048";
      }
    };
    if (name == "--renderer") {
      if (const std::string* v = value()) o.renderer = *v;
    } else if (name == "--output") {
      if (const std::string* v = value()) o.output = *v;
    } else if (name == "--seconds") {
      if (const std::string* v = value(); v && !parseNumber<double>(*v, 3, 600, o.seconds)) {
        error = "--seconds takes a number from 3 to 600";
      }
    } else if (name == "--width") {
      size(o.width);
    } else if (name == "--height") {
      size(o.height);
    } else if (name == "--fps") {
      if (const std::string* v = value(); v && !parseNumber<std::uint32_t>(*v, 1, 240, o.fps)) {
        error = "--fps takes a whole number from 1 to 240";
      }
    } else if (name == "--probe-denied") {
      if (const std::string* v = value()) o.probeDenied = *v;
    } else if (name == "--record") {
      if (const std::string* v = value()) o.record = *v;
    } else if (name == "--window") {
      o.window = true;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else {
      error = "unknown argument: " + name;
    }
  }
  return parsed;
}

}  // namespace host
