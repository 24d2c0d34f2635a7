/*
 * Turns a few folder paths into the lists of a sandbox profile and renders those lists as the
 * profile text. launcherLists() settles the write folders first, because the read list includes
 * them, and then collects the ancestors from that read list. profileText() sets the four lists
 * into a fixed template through filters(), which throws std::invalid_argument when a path cannot
 * be quoted.
 */
#include "profile_builder.h"

#include <set>
#include <stdexcept>
#include <unordered_set>

#include "platform/json_writer.h"

namespace test {
namespace {

// clang-format off
const std::vector<std::string> kFixedReadPaths = {
    "/System",      "/usr/lib",           "/usr/share",
    "/usr/bin",     "/bin",               "/dev",
    "/private/etc", "/private/var/db/dyld", "/Library/Apple/System/Library",
    "/Library/Fonts", "/Library/ColorSync"};
// clang-format on

std::string parentOf(const std::string& path) {
  // Both a top-level path such as "/bin" and a name without a slash give "/", the value that ends
  // the walk up in launcherLists().
  const auto at = path.rfind('/');
  return at == 0 || at == std::string::npos ? "/" : path.substr(0, at);
}

std::vector<std::string> withVarAliases(const std::vector<std::string>& paths) {
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& path) {
    if (seen.insert(path).second) result.push_back(path);
  };
  for (const auto& path : paths) add(path);
  for (const auto& path : paths) {
    // "/private" is 8 characters long, so "/private/var/x" also yields "/var/x", placed after all
    // the given paths. The slash in the prefix keeps "/private/variant" out.
    if (path == "/private/var" || path.starts_with("/private/var/")) add(path.substr(8));
  }
  return result;
}

std::string filters(const std::vector<std::string>& paths, const std::string& kind) {
  std::string text;
  for (const auto& path : paths) {
    const auto quoted = platform::json::quote(path);
    if (!quoted) throw std::invalid_argument("a path that is not UTF-8");
    if (!text.empty()) text += ' ';
    text += "(" + kind + " " + *quoted + ")";
  }
  return text;
}

}  // namespace

std::string profileText(const ProfileLists& lists) {
  return "(version 1)(allow default)(deny network*)(deny file-read* (require-not (require-any " +
         filters(lists.readLiterals, "literal") + " " + filters(lists.readSubpaths, "subpath") +
         ")))(deny file-write* (require-not (require-any " +
         filters(lists.writeSubpaths, "subpath") + ")))(allow file-write-data " +
         filters(lists.writeDataLiterals, "literal") +
         ")(deny mach-lookup (global-name \"com.apple.lsd.open\") (global-name "
         "\"com.apple.lsd.modifydb\"))";
}

ProfileLists launcherLists(const std::string& readRoot, const std::string& dataFolder,
                           const std::string& hostContainerDataFolder,
                           const std::string& metalCacheFolder) {
  ProfileLists lists;
  lists.writeSubpaths = withVarAliases({dataFolder, hostContainerDataFolder, metalCacheFolder});
  std::vector<std::string> readList = kFixedReadPaths;
  readList.push_back(readRoot);
  readList.insert(readList.end(), lists.writeSubpaths.begin(), lists.writeSubpaths.end());

  std::set<std::string> ancestors{"/"};
  for (const auto& path : readList) {
    // The walk starts at the parent, so "/usr/lib" contributes "/usr" but not itself.
    for (std::string parent = parentOf(path); parent != "/"; parent = parentOf(parent)) {
      ancestors.insert(parent);
    }
  }
  lists.readLiterals = withVarAliases({ancestors.begin(), ancestors.end()});
  lists.readSubpaths = withVarAliases(readList);
  // Two levels up: a cache folder "/a/b/c/d" gives "/a/b" here, and the literals become "/a/b" and
  // "/a".
  const std::string cacheFolder = parentOf(parentOf(metalCacheFolder));
  lists.writeDataLiterals = withVarAliases({cacheFolder, parentOf(cacheFolder)});
  return lists;
}

}  // namespace test
