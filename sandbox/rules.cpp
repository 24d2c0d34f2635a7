#include "rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "platform/unique_fd.h"
#include "render_nodes.h"

namespace sandbox {
namespace {

// Folders a Linux process reads that macOS grants by other means (system calls,
// the shared cache, sysctl); a profile cannot name them, so every profile gets them
// as read subpaths.
constexpr std::string_view kLinuxReadFolders[] = {
    // Process information: the host watch reads the host's entries, and the C
    // library, the dynamic loader and language runtimes read their own
    // (/proc/self/maps, /proc/self/exe, ...).
    "/proc",
    // The C library and the dynamic loader, where /lib is a folder of its own and not
    // a link into /usr (the profile's "/usr/lib" covers them otherwise).
    "/lib",
    // The dynamic loader's fixed path on 64-bit systems, likewise.
    "/lib64",
    // The processor count (sysconf(_SC_NPROCESSORS_ONLN)), by which the engine sizes
    // its thread pools.
    "/sys/devices/system/cpu",
};

// Folders in /dev that hold other processes' shared memory and message queues rather
// than devices: a rule on a folder above them does not reach into them.
constexpr std::string_view kNotDevices[] = {"/dev/shm", "/dev/mqueue"};

// `path` lies beneath `folder` by a rule on that folder.
bool coveredBy(std::string_view path, std::string_view folder) {
  if (!isWithin(path, folder)) return false;
  for (const auto excluded : kNotDevices) {
    if (excluded != folder && isWithin(excluded, folder) && isWithin(path, excluded)) return false;
  }
  return true;
}

bool coveredByAny(std::string_view path, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    if (coveredBy(path, folder)) return true;
  }
  return false;
}

// On macOS "/etc", "/var" and "/tmp" are links into "/private"; here they are the
// folders themselves, so a rule on the "/private" spelling names them too.
std::optional<std::string> withoutPrivate(std::string_view path) {
  for (const std::string_view folder : {"/private/etc", "/private/var", "/private/tmp"}) {
    if (isWithin(path, folder)) return std::string(path.substr(8));
  }
  return std::nullopt;
}

std::optional<std::string> realPath(const std::string& path) {
  // The kernel walks the path once and tells where it led, where realpath reads each
  // component as a link: three calls for a path instead of one for each component.
  const platform::UniqueFd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!found) return std::nullopt;
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(found.get());
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length > 0 && length < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// Every spelling under which the folders of `paths` are reached: as written, without
// "/private", and the real path of each (decisions are taken on real paths, and the
// kernel's rules follow links when they are made).
std::vector<std::string> spellings(const std::vector<std::string>& paths) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& path) {
    if (seen.insert(path).second) result.push_back(path);
  };
  for (const auto& path : paths) {
    add(path);
    const auto alias = withoutPrivate(path);
    if (alias) add(*alias);
    for (const auto& name : {std::optional<std::string>(path), alias}) {
      if (!name) continue;
      if (auto real = realPath(*name)) add(*real);
    }
  }
  return result;
}

}  // namespace

bool isWithin(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

Rules::Rules(const Profile& profile) {
  std::vector<std::string> readFolders = profile.readSubpaths;
  for (const auto folder : kLinuxReadFolders) readFolders.emplace_back(folder);

  readLiterals_ = spellings(profile.readLiterals);
  readSubpaths_ = spellings(readFolders);
  writeSubpaths_ = spellings(profile.writeSubpaths);
  // The GPU's render nodes, whose data the engine's driver writes (render_nodes.h).
  std::vector<std::string> writeData = profile.writeDataLiterals;
  for (auto& node : renderNodes()) writeData.push_back(std::move(node));
  writeDataLiterals_ = spellings(writeData);
  readLiteralSet_.insert(readLiterals_.begin(), readLiterals_.end());
  writeDataLiteralSet_.insert(writeDataLiterals_.begin(), writeDataLiterals_.end());
}

bool Rules::mayRead(std::string_view path) const {
  return readLiteralSet_.contains(path) || coveredByAny(path, readSubpaths_);
}

bool Rules::mayWrite(std::string_view path) const { return coveredByAny(path, writeSubpaths_); }

bool Rules::mayWriteData(std::string_view path) const {
  return writeDataLiteralSet_.contains(path) || mayWrite(path);
}

bool Rules::mayConnect(std::string_view path) const {
  return socketLiterals_.contains(path) || mayWrite(path);
}

void Rules::allowSocket(const std::string& path) {
  socketLiterals_.insert(path);
  if (auto real = realPath(path)) socketLiterals_.insert(*real);
}

}  // namespace sandbox
