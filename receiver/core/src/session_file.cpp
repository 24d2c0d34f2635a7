/*
 * Opens and reads a session's files through one folder descriptor, turning system errors into
 * outcomes. SessionDirectory::open gets that descriptor, openFile opens names relative to it, and
 * readDocument reads the opened file into memory. The error number is kept in the result, so a
 * message can be made after errno has changed.
 */
#include "receiver/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace receiver {

SessionFile openSessionFile(int folder, const char* name) {
  platform::UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {SessionFile::Outcome::unopenable, {}, 0, 0, errno};
  struct stat info {};
  // Asked of the descriptor, not of the name, so the answer holds for the very file that will be
  // read.
  if (::fstat(fd.get(), &info) != 0) return {SessionFile::Outcome::unopenable, {}, 0, 0, errno};
  if (!S_ISREG(info.st_mode)) return {SessionFile::Outcome::notRegular, {}, 0, 0, 0};
  return {SessionFile::Outcome::opened, std::move(fd), info.st_size, info.st_mtime, 0};
}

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
  // A full buffer counts as too large, whether or not more would follow: 16383 bytes pass, 16384
  // do not.
  if (length == text.size()) return {DocumentText::Outcome::tooLarge, {}, 0};
  text.resize(length);
  return {DocumentText::Outcome::read, std::move(text), 0};
}

SessionDirectory SessionDirectory::open(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) return {Outcome::opened, 0, path, std::move(fd)};
  const int error = errno;
  switch (error) {
    case ENOENT: return {Outcome::missing, error, path, {}};
    // A link can be refused as a link (ELOOP) or as something that is no directory (ENOTDIR); both
    // mean the same here.
    case ELOOP:
    case ENOTDIR: return {Outcome::notFolder, error, path, {}};
    default: return {Outcome::unopenable, error, path, {}};
  }
}

std::string SessionDirectory::pathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

SessionFile SessionDirectory::openFile(const std::string& name) const {
  if (!fd_) return {SessionFile::Outcome::unopenable, {}, 0, 0, EBADF};
  return openSessionFile(fd_.get(), name.c_str());
}

DocumentText SessionDirectory::readDocument(const std::string& name) const {
  return receiver::readDocument(openFile(name));
}

// The copy owns its descriptor, so either object may go first. A folder that was not opened passes
// on its outcome and error.
SessionDirectory SessionDirectory::duplicate() const {
  if (!fd_) return {outcome_, error_, path_, {}};
  platform::UniqueFd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return {Outcome::unopenable, errno, path_, {}};
  return {Outcome::opened, 0, path_, std::move(copy)};
}

}  // namespace receiver
