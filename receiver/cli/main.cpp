// stream-reader: follows a session's frame stream from the host's side and reports
// what it saw.
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "receiver/error.h"
#include "receiver/follow.h"
#include "receiver/png.h"
#include "receiver/producer.h"
#include "receiver/status.h"
#include "receiver/stream.h"
#include "report.h"

namespace {

// Opens, follows, writes the PNG, prints the report and only then picks the exit status. A follow
// that broke or lost its producer therefore still shows its figures.
int run(const receiver::cli::Options& options) {
  using namespace receiver;
  const Stream stream = Stream::open(options.sessionDirectory);
  StatusWatch status(stream.directory().duplicate());
  const ProducerWatch producer(stream);
  const FollowResult result = follow(stream, status, options.seconds, &producer);
  std::optional<std::string> written;
  std::string pngError;
  if (options.pngPath) {
    // Sequence 0 means that no frame was read. The complaint is kept until the report has been
    // printed.
    if (result.lastFrame.sequence == 0) {
      pngError = "no frame was read; no PNG written";
    } else {
      writePng(*options.pngPath, imageOf(stream, result.lastFrame));
      // Set only after writePng has returned, so the report names a path only when the image was
      // written.
      written = options.pngPath;
    }
  }
  const cli::Report report{stream, result, status.latest(), written};
  const std::string text = options.json ? cli::jsonReport(report) : cli::textReport(report);
  std::fputs(text.c_str(), stdout);
  // Complaints go to stderr, which keeps the JSON on stdout parseable. Only the first that applies
  // is printed: broken, then gone, then the missing PNG.
  if (result.broken) {
    std::fprintf(stderr,
                 "stream-reader: %s broke: the file shrank, or its frame sequence "
                 "is not a producer's\n",
                 stream.path().c_str());
    return 1;
  }
  if (result.gone) {
    std::fprintf(stderr,
                 "stream-reader: the producer of %s (process %d) has gone without ending "
                 "the stream\n",
                 stream.path().c_str(), stream.descriptor().producerPID);
    return 1;
  }
  if (!pngError.empty()) {
    std::fprintf(stderr, "stream-reader: %s\n", pngError.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = receiver::cli::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  // Help is tested before the error, so it is shown with status 0 even when an earlier argument
  // was wrong.
  if (parsed.options.help) {
    std::fputs(receiver::cli::kUsage, stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "stream-reader: %s\nRun stream-reader --help for the usage.\n",
                 parsed.error.c_str());
    return 2;
  }
  // Errors of the reader and of the PNG writer end with status 1; status 2 is kept for the command
  // line.
  try {
    return run(parsed.options);
  } catch (const receiver::ReaderError& error) {
    std::fprintf(stderr, "stream-reader: %s\n", error.what());
    return 1;
  } catch (const receiver::PngError& error) {
    std::fprintf(stderr, "stream-reader: %s\n", error.what());
    return 1;
  }
}
