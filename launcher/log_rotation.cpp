/*
 * Names a start's log, points "Player.log" at it and then deletes the oldest logs beyond the
 * limit.
 */
#include "log_rotation.h"

#include <cstdint>

#include "platform/paths.h"

namespace launcher {

namespace files = platform::files;
namespace paths = platform::paths;

std::string rotatePlayerLog(const platform::files::OpenFolder& logsFolder, double secondsSince1970,
                            int pid) {
  // Truncated toward zero, not rounded.
  const auto milliseconds = static_cast<std::int64_t>(secondsSince1970 * 1000.0);
  const std::string name =
      "Player-" + std::to_string(milliseconds) + "-" + std::to_string(pid) + ".log";

  const std::string link = "Player.log";
  // The name must be free before the link is made. A file set aside starts with "previous-", so
  // the pruning below passes it over.
  if (logsFolder.itemType(link) == files::ItemType::regular) {
    logsFolder.moveItem(link, "previous-" + name);
  } else {
    logsFolder.removeItem(link);
  }
  logsFolder.createSymbolicLink(link, name);

  if (auto names = logsFolder.names()) {
    std::vector<std::string> logs = paths::namesMatching(*names, "Player-", ".log");
    paths::sortByBytes(logs);
    // Adding on the left avoids unsigned wrap-around with few logs; with 22, the first three go.
    for (std::size_t i = 0; i + kKeptPlayerLogs < logs.size(); ++i) logsFolder.removeItem(logs[i]);
  }
  return paths::join(logsFolder.path(), name);
}

}  // namespace launcher
