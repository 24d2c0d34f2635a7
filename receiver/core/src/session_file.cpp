#include "receiver/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace receiver {

SessionFile openSessionFile(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {SessionFile::Outcome::unopenable, {}, 0, 0, errno};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {SessionFile::Outcome::unopenable, {}, 0, 0, errno};
  if (!S_ISREG(info.st_mode)) return {SessionFile::Outcome::notRegular, {}, 0, 0, 0};
  return {SessionFile::Outcome::opened, std::move(fd), info.st_size, info.st_mtime, 0};
}

DocumentText readDocument(const std::string& path) { return readDocument(openSessionFile(path)); }

DocumentText readDocument(const SessionFile& file) {
  switch (file.outcome) {
    case SessionFile::Outcome::unopenable:
      return {DocumentText::Outcome::unreadable, {}, file.error};
    case SessionFile::Outcome::notRegular: return {DocumentText::Outcome::notRegular, {}, 0};
    case SessionFile::Outcome::opened: break;
  }
  std::string text(kDocumentLimit, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(file.fd.get(), text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {DocumentText::Outcome::unreadable, {}, errno};
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length == text.size()) return {DocumentText::Outcome::tooLarge, {}, 0};
  text.resize(length);
  return {DocumentText::Outcome::read, std::move(text), 0};
}

}  // namespace receiver
