#include "producer/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_creator.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/running_application.h"
#include "platform/unique_fd.h"

namespace producer {
namespace {

constexpr std::size_t kUUIDLength = 36;
constexpr std::string_view kStreamPrefix = "frames-";
constexpr std::string_view kStreamSuffix = ".bin";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kTemporaryPrefixes[] = {"status.json.", "stream.json."};

std::optional<std::int32_t> parsePID(std::string_view text) {
  std::int32_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

struct Producer {
  std::int32_t pid = 0;
  std::optional<platform::LaunchDate> launchDate;  // absent: not recorded
};

// The mark's text: "<pid> <launch date>".
std::optional<Producer> parseMark(std::string_view mark) {
  const std::size_t space = mark.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto pid = parsePID(mark.substr(0, space));
  auto launchDate = platform::LaunchDate::fromText(mark.substr(space + 1));
  if (!pid || !launchDate) return std::nullopt;
  return Producer{*pid, std::move(launchDate)};
}

// The process identifier a stream file's name carries; absent for any other name.
std::optional<std::int32_t> streamFilePID(std::string_view name) {
  if (!name.starts_with(kStreamPrefix) || !name.ends_with(kStreamSuffix)) return std::nullopt;
  name.remove_prefix(kStreamPrefix.size());
  name.remove_suffix(kStreamSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != kUUIDLength) return std::nullopt;
  return parsePID(name.substr(0, dash));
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

bool runs(const Producer& producer) {
  const auto application = platform::RunningApplication::withProcessIdentifier(producer.pid);
  if (!application || application->isTerminated()) return false;
  if (!producer.launchDate) return true;
  const auto launchDate = application->launchDate();
  return !launchDate || launchDate->isEqualTo(*producer.launchDate);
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
    const auto producer = parseMark(*mark);
    return producer && !runs(*producer);
  }
  return namedPID && !runs(Producer{*namedPID, std::nullopt});
}

}  // namespace

std::string producerMark() noexcept {
  try {
    const auto self =
        platform::RunningApplication::withProcessIdentifier(static_cast<std::int32_t>(::getpid()));
    const auto launchDate = self ? self->launchDate() : std::nullopt;
    if (!launchDate) return {};
    return std::to_string(self->processIdentifier()) + " " + launchDate->text();
  } catch (...) {
    return {};  // out of memory: the files stay unmarked
  }
}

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
