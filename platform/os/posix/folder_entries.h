// What the file manager and the open folder both do with a folder's entries, through
// its descriptor.
#pragma once

#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/unique_handle.h"

namespace platform::files::entries {

struct ListingTraits {
  using Handle = DIR*;
  static constexpr DIR* empty() noexcept { return nullptr; }
  static constexpr bool owns(DIR* folder) noexcept { return folder != nullptr; }
  static void release(DIR* folder) noexcept { ::closedir(folder); }
};
// An open folder listing (opendir, fdopendir).
using Listing = UniqueHandle<ListingTraits>;

// The entry names of an open folder, without "." and ".."; absent when reading fails.
std::optional<std::vector<std::string>> namesIn(DIR* folder);

// Removes what the folder open at `fd` holds. Every entry is
// looked at through the folder's descriptor and never followed when it is a link, so
// a link swapped in while this runs cannot lead outside the folder.
bool removeContents(UniqueFd fd);

// Removes the entry `name` of the folder open at `at`: a file, a link (never its
// target) or a folder with all its contents.
bool removeEntry(int at, const std::string& name);

}  // namespace platform::files::entries
