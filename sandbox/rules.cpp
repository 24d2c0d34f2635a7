#include "rules.h"

#include <optional>
#include <unordered_set>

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

// The /dev rule gives only the devices a player needs, each by its exact path, and
// the folder's listing: the rest of /dev is other terminals (whose input the program
// could read), the machine's disks and loop devices, and other processes' shared
// memory and message queues. The standard links (/dev/fd, /dev/stdin, ...) are links
// into /proc, decided where they lead; the render nodes come from render_nodes.h.
constexpr std::string_view kDeviceFolder = "/dev";
constexpr std::string_view kDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                         "/dev/urandom"};

// `path` lies beneath `folder` by a rule on that folder: no rule on a folder reaches
// into /dev, whose devices are given one by one.
bool coveredBy(std::string_view path, std::string_view folder) {
  if (!isWithin(path, folder)) return false;
  return path == kDeviceFolder || !isWithin(path, kDeviceFolder);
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

// Every spelling under which the folders of `paths` are reached: as written, without
// "/private", and the real path of each (decisions are taken on real paths, and the
// kernel's rules follow links when they are made).
std::vector<std::string> spellings(const std::vector<std::string>& paths,
                                   const RealPath& realPath) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& path) {
    if (seen.insert(path).second) result.push_back(path);
  };
  for (const auto& path : paths) {
    add(path);
    const auto alias = withoutPrivate(path);
    if (alias) add(*alias);
    if (!realPath) continue;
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

Rules::Rules(const Profile& profile, const std::vector<std::string>& nodes, RealPath realPath)
    : realPath_(std::move(realPath)) {
  std::vector<std::string> readFolders;
  std::vector<std::string> readFiles = profile.readLiterals;
  for (const auto& folder : profile.readSubpaths) {
    if (withoutPrivate(folder).value_or(folder) != kDeviceFolder) {
      readFolders.push_back(folder);
      continue;
    }
    readFiles.emplace_back(kDeviceFolder);
    for (const auto device : kDevices) readFiles.emplace_back(device);
    // The render nodes' folder is listed by the driver to find them.
    if (!nodes.empty()) readFiles.emplace_back(kRenderNodeFolder);
    readFiles.insert(readFiles.end(), nodes.begin(), nodes.end());
  }
  for (const auto folder : kLinuxReadFolders) readFolders.emplace_back(folder);

  readLiterals_ = spellings(readFiles, realPath_);
  readSubpaths_ = spellings(readFolders, realPath_);
  writeSubpaths_ = spellings(profile.writeSubpaths, realPath_);
  // The GPU's render nodes, whose data the engine's driver writes and which alone
  // take device requests (render_nodes.h).
  std::vector<std::string> writeData = profile.writeDataLiterals;
  writeData.insert(writeData.end(), nodes.begin(), nodes.end());
  writeDataLiterals_ = spellings(writeData, realPath_);
  ioctlDevices_ = spellings(nodes, realPath_);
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
  if (!realPath_) return;
  if (auto real = realPath_(path)) socketLiterals_.insert(*real);
}

}  // namespace sandbox
