// The files the renderer writes, opened the one guarded way (receiver/session_file.h:
// no link followed, no blocking, regular files only) by their name in a folder the
// host opened, never by a path that is resolved again, and read only in bounded parts.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/open_folder.h"
#include "receiver/session_file.h"

namespace receiver {

// The file `name` in `folder`, opened through the folder's descriptor.
SessionFile openInFolder(const platform::files::OpenFolder& folder, const std::string& name);

// The most a log line is kept to; the rest of a longer line is left off.
inline constexpr std::size_t kLogLineBytes = 1024;
// How much of a log is read, from its start or from its end.
inline constexpr std::size_t kLogPartBytes = 64 * 1024;

enum class LogPart { head, tail };

// The lines of the first or the last `bytes` bytes of the file open on `fd` (`size`
// bytes long when it was looked at), each cut to kLogLineBytes; a tail leaves off its
// first line, which is likely cut.
std::vector<std::string> boundedLines(int fd, off_t size, LogPart part,
                                      std::size_t bytes = kLogPartBytes);

}  // namespace receiver
