#include "host/stale_sessions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <sstream>

#include "kobal/frame_stream.h"
#include "platform/file_manager.h"
#include "platform/json_reader.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "receiver/session_file.h"

namespace host {
namespace {

struct Document {
  std::int64_t producerPID;
  std::time_t written;  // its modification time
};

std::optional<Document> readDocument(const std::string& path) {
  const receiver::SessionFile file = receiver::openSessionFile(path);
  const receiver::DocumentText text = receiver::readDocument(file);
  if (text.outcome != receiver::DocumentText::Outcome::read) return std::nullopt;
  const platform::json::Document document(text.text);
  const std::optional<std::int64_t> pid = document.root().find("producerPID").asInt64();
  if (!pid || *pid <= 0) return std::nullopt;
  return Document{*pid, file.modified};
}

// A file of /proc, read whole.
std::string procText(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char chunk[4096];
  ssize_t got = 0;
  while (fd && (got = ::read(fd.get(), chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

std::optional<std::time_t> bootTime() {
  std::istringstream in(procText("/proc/stat"));
  std::string key;
  while (in >> key) {
    if (key == "btime") {
      std::time_t seconds = 0;
      if (in >> seconds) return seconds;
      return std::nullopt;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

// When process `pid` started, in whole seconds of the real-time clock, rounded down;
// absent when it does not run (or is a zombie).
std::optional<std::time_t> startOf(std::int64_t pid) {
  const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
  // The command name is in parentheses and may itself hold spaces and parentheses.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string field;
  for (int i = 4; i < 22 && fields >> field; ++i) {
  }
  std::uint64_t ticks = 0;
  const std::optional<std::time_t> boot = bootTime();
  if (!(fields >> ticks) || !boot) return std::nullopt;
  return *boot +
         static_cast<std::time_t>(ticks / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK)));
}

// The producer that wrote `document` still runs when a process with its id runs and
// started before the document was written (the boot time is known to the second).
bool producerRuns(const Document& document) {
  const std::optional<std::time_t> start = startOf(document.producerPID);
  return start && *start <= document.written + 1;
}

}  // namespace

std::vector<std::string> removeStaleSessions(const std::string& sessionsFolder) {
  std::vector<std::string> removed;
  const auto names = platform::files::folderNames(sessionsFolder);
  if (!names) return removed;
  for (const std::string& name : *names) {
    const std::string folder = platform::paths::join(sessionsFolder, name);
    if (platform::files::itemType(folder) != platform::files::ItemType::folder) continue;
    bool anyDocument = false;
    bool alive = false;
    for (const char* file : {kobal::stream::kStatusName, kobal::stream::kDescriptorName}) {
      if (const auto document = readDocument(platform::paths::join(folder, file))) {
        anyDocument = true;
        alive = alive || producerRuns(*document);
      }
    }
    if (anyDocument && !alive && platform::files::removeItem(folder)) removed.push_back(name);
  }
  return removed;
}

}  // namespace host
