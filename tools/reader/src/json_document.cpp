/*
 * Reads a whole small file into a string, gathering short reads until the end of the file or a
 * full buffer.
 */
#include "json_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace kobal::reader {

DocumentText readDocument(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {DocumentText::Outcome::unreadable, {}, errno};
  std::string text(kDocumentLimit, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {DocumentText::Outcome::unreadable, {}, errno};
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // A full buffer means 16384 bytes or more; a file of 16383 leaves one byte free, so the next
  // read returns 0 and it is accepted.
  if (length == text.size()) return {DocumentText::Outcome::tooLarge, {}, 0};
  text.resize(length);
  return {DocumentText::Outcome::read, std::move(text), 0};
}

}  // namespace kobal::reader
