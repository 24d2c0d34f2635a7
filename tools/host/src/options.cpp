/*
 * Holds the usage text and turns the command line into an Options value. One loop takes the option
 * names in turn and has the Arguments object fetch and check the value that follows. Problems are
 * kept in that object and handed over in parsed.error at the end, so nothing is thrown here for a
 * bad option and the caller has to look at the error.
 */
#include "host/options.h"

#include "command_line/arguments.h"

namespace host {

// The ranges are written out here and again in parseOptions; change both together. The defaults
// named here are not set in this file either.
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
    "  --player-arg ARG     one more argument for the engine player, after the host's\n"
    "                       own; repeat it for more (--player-arg --gpu --player-arg\n"
    "                       vulkan); UnityPlayer --help lists them\n"
    "  --camera             publish the avatar as a PipeWire camera (a video source node\n"
    "                       named palvendeck-avatar) while the show runs\n"
    "  --help               show this text\n"
    "The renderer keeps its files in the data folder of the user's home folder (from the\n"
    "password database): Library/Application Support/Norvi/BrisaneAvatar.\n";

// An option that is not given keeps the value that Options starts with.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  command_line::Arguments args(arguments);
  while (const std::string* next = args.next()) {
    const std::string& name = *next;
    // Optional settings are read into this local first and assigned only on success, so a missing
    // value leaves them unset.
    std::string text;
    if (name == "--renderer") {
      if (args.text(text)) o.renderer = text;
    } else if (name == "--output") {
      // A plain string with a default, so it is filled in directly.
      args.text(o.output);
    } else if (name == "--seconds") {
      // Read as a double, so 4.5 and 1e2 both pass, while the sizes and the rate below take whole
      // numbers.
      args.number<double>(3, 600, o.seconds, "a number from 3 to 600");
    } else if (name == "--width") {
      args.number<std::uint32_t>(16, 2048, o.width, "a whole number from 16 to 2048");
    } else if (name == "--height") {
      args.number<std::uint32_t>(16, 2048, o.height, "a whole number from 16 to 2048");
    } else if (name == "--fps") {
      args.number<std::uint32_t>(1, 240, o.fps, "a whole number from 1 to 240");
    } else if (name == "--probe-denied") {
      if (args.text(text)) o.probeDenied = text;
    } else if (name == "--record") {
      if (args.text(text)) o.record = text;
    } else if (name == "--camera") {
      o.camera = true;
    } else if (name == "--window") {
      o.window = true;
    } else if (name == "--player-arg") {
      // Appended rather than replaced: "--player-arg --gpu --player-arg vulkan" gives the two
      // entries "--gpu" and "vulkan", in that order.
      if (args.text(text)) o.playerArguments.push_back(text);
    } else if (name == "--help" || name == "-h") {
      // Only sets a flag and does not leave the loop, so later arguments are still looked at. "-h"
      // works too, although the usage text does not list it.
      o.help = true;
    } else {
      // A bare word that belongs to no option ends up here as well.
      args.fail("unknown argument: " + name);
    }
  }
  parsed.error = args.error();
  return parsed;
}

}  // namespace host
