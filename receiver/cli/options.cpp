#include "options.h"

#include <charconv>
#include <cmath>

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
  bool haveDirectory = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--help" || argument == "-h") {
      o.help = true;
      return parsed;
    }
    if (argument == "--json") {
      o.json = true;
    } else if (argument == "--seconds" || argument == "--png") {
      if (!hasValue) {
        parsed.error = argument + " needs a value";
        return parsed;
      }
      const std::string& value = arguments[++i];
      if (argument == "--png") {
        if (value.empty()) {
          parsed.error = "--png needs a non-empty path";
          return parsed;
        }
        o.pngPath = value;
        continue;
      }
      double seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
          seconds <= 0 || seconds > kMaxSeconds) {
        parsed.error = "--seconds takes a number greater than 0 and at most 86400";
        return parsed;
      }
      o.seconds = seconds;
    } else if (argument.starts_with("-")) {
      parsed.error = "unknown option " + argument;
      return parsed;
    } else if (haveDirectory) {
      parsed.error = "only one session directory can be followed";
      return parsed;
    } else if (argument.empty()) {
      parsed.error = "the session directory is an empty argument";
      return parsed;
    } else {
      o.sessionDirectory = argument;
      haveDirectory = true;
    }
  }
  if (!haveDirectory) parsed.error = "a session directory is needed";
  return parsed;
}

}  // namespace receiver::cli
