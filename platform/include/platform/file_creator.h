// A short text recorded on a file itself, naming the process that made it, so that
// the files a killed process left behind can be told from those of one that still
// runs, whatever their names say.
// macOS and Linux: the extended attribute "user.kobal.creator" (fsetxattr,
// fgetxattr).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

inline constexpr std::size_t kMaxCreatorBytes = 64;

// Records `creator` (at most kMaxCreatorBytes) on the file open on `fd`. False where
// the file system keeps no such attribute.
bool recordCreator(int fd, std::string_view creator) noexcept;

// What was recorded on the file open on `fd`; absent when nothing was.
std::optional<std::string> recordedCreator(int fd);

}  // namespace platform::files
