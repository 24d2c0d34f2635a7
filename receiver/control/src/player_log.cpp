#include "receiver/player_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/paths.h"

namespace receiver {
namespace {

constexpr const char* kPrefix = "Player-";
constexpr const char* kLink = "Player.log";

std::string suffixOf(pid_t pid) {
  // Built up in steps: GCC 12 warns wrongly about the string operator+ here.
  std::string suffix = "-";
  suffix += std::to_string(pid);
  suffix += ".log";
  return suffix;
}

}  // namespace

std::optional<std::string> playerLogName(const platform::files::OpenFolder& logs, pid_t pid) {
  const std::string suffix = suffixOf(pid);
  if (const auto names = logs.names()) {
    std::vector<std::string> found = platform::paths::namesMatching(*names, kPrefix, suffix);
    platform::paths::sortByBytes(found);
    if (!found.empty()) return found.back();
  }
  char target[256];
  const ssize_t length = ::readlinkat(logs.descriptor(), kLink, target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  const std::string name(target, static_cast<std::size_t>(length));
  // Only a log of this folder: a name without a separator, of the log's own form.
  if (name.find('/') != std::string::npos || !name.starts_with(kPrefix) ||
      !name.ends_with(".log")) {
    return std::nullopt;
  }
  return name;
}

std::vector<std::string> playerLogLines(const platform::files::OpenFolder& logs,
                                        const std::string& name, LogPart part) {
  const SessionFile file = openInFolder(logs, name);
  if (file.outcome != SessionFile::Outcome::opened) return {};
  return boundedLines(file.fd.get(), file.size, part);
}

}  // namespace receiver
