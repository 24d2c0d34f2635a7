#include "log_rotation.h"

#include <cstdint>

#include "platform/file_manager.h"
#include "platform/paths.h"

namespace launcher {

namespace files = platform::files;
namespace paths = platform::paths;

std::string rotatePlayerLog(std::string_view logsFolder, double secondsSince1970, int pid) {
  // Truncated toward zero, not rounded.
  const auto milliseconds = static_cast<std::int64_t>(secondsSince1970 * 1000.0);
  const std::string name =
      "Player-" + std::to_string(milliseconds) + "-" + std::to_string(pid) + ".log";

  const std::string link = paths::join(logsFolder, "Player.log");
  if (files::itemType(link) == files::ItemType::regular) {
    files::moveItem(link, paths::join(logsFolder, "previous-" + name));
  } else {
    files::removeItem(link);
  }
  files::createSymbolicLink(link, name);

  if (auto names = files::folderNames(std::string(logsFolder))) {
    std::vector<std::string> logs = paths::namesMatching(*names, "Player-", ".log");
    paths::sortByBytes(logs);
    for (std::size_t i = 0; i + kKeptPlayerLogs < logs.size(); ++i) {
      files::removeItem(paths::join(logsFolder, logs[i]));
    }
  }
  return paths::join(logsFolder, name);
}

}  // namespace launcher
