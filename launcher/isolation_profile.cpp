/*
 * Turns the launch's folders into the sandbox profile's path lists and stores the finished text.
 * isolationProfile passes its folders to isolationLists and hands the lists to the formatter,
 * whose absent result goes straight back to the caller. The write list is built first because the
 * read list takes it in, and the ancestor list is then drawn from that whole read list. The
 * functions keep no state between calls.
 */
#include "isolation_profile.h"

#include <array>
#include <set>
#include <unordered_set>

#include "platform/file_manager.h"
#include "platform/paths.h"

namespace launcher {
namespace {

namespace paths = platform::paths;

// System folders the engine player needs to read.
constexpr std::array<std::string_view, 11> kFixedReadPaths = {
    "/System",
    "/usr/lib",
    "/usr/share",
    "/usr/bin",
    "/bin",
    "/dev",
    "/private/etc",
    "/private/var/db/dyld",
    "/Library/Apple/System/Library",
    "/Library/Fonts",
    "/Library/ColorSync",
};

constexpr std::string_view kPrivateVar = "/private/var";

// Every folder above each path, "/" included; the walk ends at "/" or, for a
// relative path, at the empty path.
std::vector<std::string> ancestors(const std::vector<std::string>& readList) {
  std::set<std::string> found{"/"};
  for (const auto& path : readList) {
    // A path itself is not added, only what lies above it: "/private/var/db/dyld" gives
    // "/private/var/db", "/private/var" and "/private". The set drops folders shared by several
    // paths.
    for (std::string parent = paths::deletingLastComponent(path); parent != "/" && !parent.empty();
         parent = paths::deletingLastComponent(parent)) {
      found.insert(parent);
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace

std::vector<std::string> withVarAliases(const std::vector<std::string>& paths) {
  std::vector<std::string> result;
  std::unordered_set<std::string> present;
  auto add = [&](std::string path) {
    if (present.insert(path).second) result.push_back(std::move(path));
  };
  for (const auto& path : paths) add(path);
  // This second pass runs over the input, not the growing result, so aliases come after all the
  // given paths.
  for (const auto& path : paths) {
    // The added slash keeps a sibling such as "/private/variant" out, while "/private/var/folders"
    // gains "/var/folders".
    if (path == kPrivateVar || path.starts_with(std::string(kPrivateVar) + "/")) {
      add(path.substr(std::string_view("/private").size()));
    }
  }
  return result;
}

platform::sandbox_profile::Lists isolationLists(std::string_view readRoot,
                                                std::string_view dataFolder,
                                                std::string_view hostContainerDataFolder,
                                                std::string_view metalCacheFolder) {
  platform::sandbox_profile::Lists lists;
  lists.writeSubpaths =
      withVarAliases({std::string(dataFolder), std::string(hostContainerDataFolder),
                      std::string(metalCacheFolder)});

  std::vector<std::string> readList(kFixedReadPaths.begin(), kFixedReadPaths.end());
  readList.emplace_back(readRoot);
  // The write paths arrive with their "/var" aliases, so the ancestors below cover both spellings.
  readList.insert(readList.end(), lists.writeSubpaths.begin(), lists.writeSubpaths.end());
  lists.readLiterals = withVarAliases(ancestors(readList));
  lists.readSubpaths = withVarAliases(readList);

  // In the usual layout: the real per-user cache folder and its parent.
  const std::string cacheFolder =
      paths::deletingLastComponent(paths::deletingLastComponent(metalCacheFolder));
  // For "/private/var/folders/a/b/C/x/y" these are ".../b/C" and ".../b", each also under "/var".
  lists.writeDataLiterals =
      withVarAliases({cacheFolder, paths::deletingLastComponent(cacheFolder)});
  return lists;
}

std::optional<std::string> isolationProfile(std::string_view readRoot, std::string_view dataFolder,
                                            std::string_view hostContainerDataFolder,
                                            std::string_view metalCacheFolder) {
  return platform::sandbox_profile::format(
      isolationLists(readRoot, dataFolder, hostContainerDataFolder, metalCacheFolder));
}

bool storeIsolationProfile(const platform::files::OpenFolder& logsFolder,
                           std::string_view profile) {
  return logsFolder.writeAtomically("isolation.sb", profile);
}

}  // namespace launcher
