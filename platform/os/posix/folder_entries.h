// What the file manager and the open folder both do with a folder's entries, through
// its descriptor.
#pragma once

#include <dirent.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files::entries {

// The entry names of an open folder, without "." and ".."; absent when reading fails.
std::optional<std::vector<std::string>> namesIn(DIR* folder);

// Removes what the folder open at `fd` holds; takes ownership of `fd`. Every entry is
// looked at through the folder's descriptor and never followed when it is a link, so
// a link swapped in while this runs cannot lead outside the folder.
bool removeContents(int fd);

// Removes the entry `name` of the folder open at `at`: a file, a link (never its
// target) or a folder with all its contents.
bool removeEntry(int at, const std::string& name);

// Writes all of `bytes` to `fd`.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform::files::entries
