// Sandbox profiles in the launcher's exact form, made from the tests' own folders:
// the template with its four filter texts, and the lists the launcher derives from
// its folders (the "/var" aliases, the folders on the way down, the cache literals).
#pragma once

#include <string>
#include <vector>

namespace test {

struct ProfileLists {
  std::vector<std::string> readLiterals;
  std::vector<std::string> readSubpaths;
  std::vector<std::string> writeSubpaths;
  std::vector<std::string> writeDataLiterals;
};

// The profile text: the launcher's template with the lists as JSON-quoted filters.
std::string profileText(const ProfileLists& lists);

// The lists the launcher makes from the read root, the data folder, the
// host-container data folder and the Metal cache folder.
ProfileLists launcherLists(const std::string& readRoot, const std::string& dataFolder,
                           const std::string& hostContainerDataFolder,
                           const std::string& metalCacheFolder);

}  // namespace test
