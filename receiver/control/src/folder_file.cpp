/*
 * Opens a renderer's file through its folder's descriptor and splits a bounded piece of an open
 * file into lines, without moving the descriptor's own file position.
 */
#include "receiver/folder_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace receiver {

SessionFile openInFolder(const platform::files::OpenFolder& folder, const std::string& name) {
  return openSessionFile(folder.descriptor(), name.c_str());
}

std::vector<std::string> boundedLines(int fd, off_t size, LogPart part, std::size_t bytes) {
  const auto length = static_cast<std::size_t>(std::max<off_t>(size, 0));
  const std::size_t wanted = std::min(length, bytes);
  // With the default limit of 65,536 bytes, the tail of a 100,000-byte log starts at byte 34,464.
  const off_t from = part == LogPart::tail ? static_cast<off_t>(length - wanted) : 0;
  std::string text(wanted, '\0');
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t read =
        ::pread(fd, text.data() + got, wanted - got, from + static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    // The file may have shrunk since its size was taken; an early end or an error keeps what was
    // read so far.
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  std::vector<std::string> lines;
  std::size_t start = 0;
  if (part == LogPart::tail && from > 0) {
    const std::size_t newline = text.find('\n');
    start = newline == std::string::npos ? text.size() : newline + 1;
  }
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The rest of an overlong line is skipped, since the next start lies after its newline.
    lines.push_back(text.substr(start, std::min(end - start, kLogLineBytes)));
    start = end + 1;
  }
  return lines;
}

}  // namespace receiver
