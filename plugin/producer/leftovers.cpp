#include "producer/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_creator.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/producer_mark.h"
#include "platform/unique_fd.h"

namespace producer {
namespace {

constexpr std::size_t kUUIDLength = 36;
constexpr std::string_view kStreamPrefix = "frames-";
constexpr std::string_view kStreamSuffix = ".bin";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kTemporaryPrefixes[] = {"status.json.", "stream.json."};

// The process identifier a stream file's name carries; absent for any other name.
std::optional<std::int32_t> streamFilePID(std::string_view name) {
  if (!name.starts_with(kStreamPrefix) || !name.ends_with(kStreamSuffix)) return std::nullopt;
  name.remove_prefix(kStreamPrefix.size());
  name.remove_suffix(kStreamSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != kUUIDLength) return std::nullopt;
  return platform::parseProcessIdentifier(name.substr(0, dash));
}

bool isTemporaryDocument(std::string_view name) {
  for (const std::string_view prefix : kTemporaryPrefixes) {
    if (name.size() == prefix.size() + kUUIDLength + kTemporarySuffix.size() &&
        name.starts_with(prefix) && name.ends_with(kTemporarySuffix)) {
      return true;
    }
  }
  return false;
}

// Whether the file is a leftover: a regular file of this user whose producer, by its
// mark or else by the identifier in its name, is gone.
bool isLeftover(const std::string& path, std::optional<std::int32_t> namedPID) {
  // Without blocking on a FIFO and without following a link.
  const platform::UniqueFd file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::getuid()) {
    return false;
  }
  if (const auto mark = platform::files::recordedCreator(file.get())) {
    const auto producer = platform::parseProducerMark(*mark);
    return producer && !platform::producerRuns(*producer);
  }
  return namedPID && !platform::producerRuns(platform::MarkedProducer{*namedPID, std::nullopt});
}

}  // namespace

std::string producerMark() noexcept { return platform::producerMarkOfThisProcess(); }

void removeLeftovers(const std::string& directory) noexcept {
  try {
    const auto names = platform::files::folderNames(directory);
    if (!names) return;
    for (const std::string& name : *names) {
      const auto namedPID = streamFilePID(name);
      if (!namedPID && !isTemporaryDocument(name)) continue;
      const std::string path = platform::paths::join(directory, name);
      if (isLeftover(path, namedPID)) ::unlink(path.c_str());
    }
  } catch (...) {
    // Out of memory: what is left stays for the next configuration.
  }
}

}  // namespace producer
