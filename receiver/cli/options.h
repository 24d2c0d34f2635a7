// stream-reader's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace receiver::cli {

struct Options {
  std::string sessionDirectory;
  double seconds = 5;
  std::optional<std::string> pngPath;
  bool json = false;
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was understood
};

ParsedOptions parseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace receiver::cli
