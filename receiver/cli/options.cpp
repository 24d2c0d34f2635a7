/*
 * Turns stream-reader's arguments into Options or one error text. parseOptions takes the arguments
 * in turn and lets command_line::Arguments read the values and hold the error, which is copied out
 * at the end. A request for help returns at once, without an error and without needing a
 * directory.
 */
#include "options.h"

#include <limits>

#include "command_line/arguments.h"

namespace receiver::cli {
namespace {

// A day: longer runs are a typing error rather than a plan.
constexpr double kMaxSeconds = 86400;

}  // namespace

const char* const kUsage =
    "usage: stream-reader SESSION_DIR [--seconds N] [--png PATH] [--json]\n"
    "  Follows the frame stream that SESSION_DIR/stream.json describes and prints\n"
    "  frames per second, publication-to-read latency, frames read, frames skipped,\n"
    "  torn reads retried and the latest status.json report. Ends after N seconds\n"
    "  (default 5), or earlier once the producer has ended the stream or has gone.\n"
    "  --seconds N   how long to follow, a number of seconds greater than 0\n"
    "  --png PATH    write the last frame read as an RGBA PNG to PATH\n"
    "  --json        print the results as one JSON object\n"
    "  --help        show this text\n"
    "Exit status: 0 done, 1 the stream could not be followed, broke, its producer went\n"
    "without ending it, or the PNG was not written, 2 the command line was not understood.\n";

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  command_line::Arguments args(arguments);
  bool haveDirectory = false;
  while (const std::string* next = args.next()) {
    const std::string& argument = *next;
    if (argument == "--help" || argument == "-h") {
      o.help = true;
      return parsed;
    }
    if (argument == "--json") {
      o.json = true;
    } else if (argument == "--png") {
      std::string path;
      if (args.text(path)) o.pngPath = path;
    } else if (argument == "--seconds") {
      // The smallest positive double as the lower bound expresses "greater than 0", so 0 itself is
      // refused.
      args.number<double>(std::numeric_limits<double>::denorm_min(), kMaxSeconds, o.seconds,
                          "a number greater than 0 and at most 86400");
    } else if (argument.starts_with("-")) {
      args.fail("unknown option " + argument);
    } else if (haveDirectory) {
      args.fail("only one session directory can be followed");
    } else if (argument.empty()) {
      args.fail("the session directory is an empty argument");
    } else {
      o.sessionDirectory = argument;
      haveDirectory = true;
    }
  }
  // Asked only when nothing else was wrong, so that an earlier, more precise complaint is the one
  // reported.
  if (!args.failed() && !haveDirectory) args.fail("a session directory is needed");
  parsed.error = args.error();
  return parsed;
}

}  // namespace receiver::cli
