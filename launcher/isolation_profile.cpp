/*
 * Builds the profile text from lists of paths. The writable folders get their aliases first and
 * then join the read list, so whatever may be written may also be read; the folders above the read
 * list are worked out from the result. Each list becomes a run of filter expressions, and one path
 * that cannot be quoted leaves the whole profile absent rather than a profile with a gap.
 */
#include "isolation_profile.h"

#include <array>
#include <set>
#include <unordered_set>

#include "platform/file_manager.h"
#include "platform/json_writer.h"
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
  // The set drops repeats and sorts, so equal folders give equal text. "/" goes in by hand because
  // the walk stops before adding it.
  std::set<std::string> found{"/"};
  for (const auto& path : readList) {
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
    // The set takes its own copy first, so the string can still be moved into the result.
    if (present.insert(path).second) result.push_back(std::move(path));
  };
  for (const auto& path : paths) add(path);
  for (const auto& path : paths) {
    // The added slash keeps a sibling such as "/private/variant" out; "/private/var/db/dyld" gains
    // "/var/db/dyld".
    if (path == kPrivateVar || path.starts_with(std::string(kPrivateVar) + "/")) {
      add(path.substr(std::string_view("/private").size()));
    }
  }
  return result;
}

// Only the path is quoted; `kind` goes in as it stands, so it must be a plain filter word such as
// "subpath".
std::optional<std::string> filters(const std::vector<std::string>& paths, std::string_view kind) {
  std::string text;
  for (const auto& path : paths) {
    auto quoted = platform::json::quote(path);
    if (!quoted) return std::nullopt;
    if (!text.empty()) text.push_back(' ');
    text.push_back('(');
    text += kind;
    text.push_back(' ');
    text += *quoted;
    text.push_back(')');
  }
  return text;
}

std::optional<std::string> isolationProfile(std::string_view readRoot, std::string_view dataFolder,
                                            std::string_view hostContainerDataFolder,
                                            std::string_view metalCacheFolder) {
  const std::vector<std::string> writeList =
      withVarAliases({std::string(dataFolder), std::string(hostContainerDataFolder),
                      std::string(metalCacheFolder)});

  std::vector<std::string> readList(kFixedReadPaths.begin(), kFixedReadPaths.end());
  readList.emplace_back(readRoot);
  readList.insert(readList.end(), writeList.begin(), writeList.end());

  // In the usual layout: the real per-user cache folder and its parent.
  const std::string cacheFolder =
      paths::deletingLastComponent(paths::deletingLastComponent(metalCacheFolder));
  // For "/private/var/folders/x/y/C/id/com.apple.metal" these are "/private/var/folders/x/y/C" and
  // "/private/var/folders/x/y", each with its "/var" form.
  const std::vector<std::string> writeDataList =
      withVarAliases({cacheFolder, paths::deletingLastComponent(cacheFolder)});

  // The alias "/var/db/dyld" is not in readList yet, so "/var/db" comes from aliasing the ancestor
  // "/private/var/db".
  const auto ancestorFilters = filters(withVarAliases(ancestors(readList)), "literal");
  const auto readFilters = filters(withVarAliases(readList), "subpath");
  const auto writeFilters = filters(writeList, "subpath");
  const auto writeDataFilters = filters(writeDataList, "literal");
  if (!ancestorFilters || !readFilters || !writeFilters || !writeDataFilters) return std::nullopt;

  // A later matching rule overrides an earlier one, so the general allow comes first and the
  // file-write-data exception follows the write denial.
  return "(version 1)(allow default)(deny network*)(deny file-read* (require-not (require-any " +
         *ancestorFilters + " " + *readFilters + ")))(deny file-write* (require-not (require-any " +
         *writeFilters + ")))(allow file-write-data " + *writeDataFilters +
         ")(deny mach-lookup (global-name \"com.apple.lsd.open\") (global-name "
         "\"com.apple.lsd.modifydb\"))";
}

// The launch hands the runner the text itself, not this copy, yet a failed store still stops it.
bool storeIsolationProfile(const platform::files::OpenFolder& logsFolder,
                           std::string_view profile) {
  return logsFolder.writeAtomically("isolation.sb", profile);
}

}  // namespace launcher
