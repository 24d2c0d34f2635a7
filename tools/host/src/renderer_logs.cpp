/*
 * Finds the engine log that belongs to a process and extracts the GPU name or the last lines from
 * a log. A file that cannot be opened gives an empty text, not an error.
 */
#include "renderer_logs.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/file_manager.h"
#include "platform/paths.h"

namespace host {
namespace {

// A log grows while the engine runs; only its end is of interest.
constexpr std::streamoff kTailBytes = 16384;

// The engine's line that names its GPU, written before anything else it renders.
constexpr std::string_view kGpuLine = "UnityPlayer: gpu: ";

}  // namespace

std::string playerLogOf(const std::string& logsFolder, pid_t pid) {
  // The dash in front keeps process id 23 from matching a log that ends in "-123.log".
  std::string suffix = "-";
  suffix += std::to_string(pid);
  suffix += ".log";
  if (auto names = platform::files::folderNames(logsFolder)) {
    std::vector<std::string> logs = platform::paths::namesMatching(*names, "Player-", suffix);
    // The last name in byte order is taken as the newest, which relies on the time in the name
    // sorting as text.
    platform::paths::sortByBytes(logs);
    if (!logs.empty()) return platform::paths::join(logsFolder, logs.back());
  }
  const std::string link = platform::paths::join(logsFolder, "Player.log");
  // If the link cannot be resolved, its own path is returned, so the result may name a file that
  // does not exist.
  return platform::paths::realPath(link).value_or(link);
}

std::string gpuOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // The first matching line wins, and reading stops there.
    if (line.starts_with(kGpuLine)) return line.substr(kGpuLine.size());
  }
  return "";
}

std::string tailOf(const std::string& path, std::size_t lines) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = in.tellg();
  // Reading may start in the middle of a line: a file of 20000 bytes is read from offset 3616.
  // When fewer than `lines` lines follow, the first one returned can be cut short.
  in.seekg(size > kTailBytes ? size - kTailBytes : 0);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  // The comparison comes first because the subtraction is unsigned and would wrap when there are
  // fewer lines than asked for.
  const std::size_t from = all.size() > lines ? all.size() - lines : 0;
  std::string text;
  for (std::size_t i = from; i < all.size(); ++i) text += "    " + all[i] + "\n";
  return text;
}

}  // namespace host
