/*
 * Opens a session's frame stream for reading, going from the folder to the descriptor, then to the
 * stream file, its mapping and its header. Each step relies on earlier ones: the descriptor gives
 * the file's name and geometry, the geometry gives the size to map, and the header is compared
 * with the descriptor last. A step that fails throws ReaderError, so open returns a Stream only
 * once these checks have passed. intact() later looks at the open file's size again.
 */
#include "receiver/stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "receiver/error.h"
#include "receiver/session_file.h"

namespace receiver {
namespace {

// Turns an outcome other than opened into a ReaderError. Only a missing folder gets
// sessionMissing; the other two share notSessionFolder and differ in the message.
SessionDirectory openDirectory(const std::string& path) {
  SessionDirectory directory = SessionDirectory::open(path);
  switch (directory.outcome()) {
    case SessionDirectory::Outcome::opened: break;
    case SessionDirectory::Outcome::missing:
      throw ReaderError(ErrorKind::sessionMissing, "no session folder " + path);
    case SessionDirectory::Outcome::notFolder:
      throw ReaderError(ErrorKind::notSessionFolder,
                        path + " is not a session folder (a link, or not a folder)");
    case SessionDirectory::Outcome::unopenable:
      throw ReaderError(ErrorKind::notSessionFolder, "cannot open the session folder " + path +
                                                         ": " + std::strerror(directory.error()));
  }
  return directory;
}

Descriptor readDescriptor(const SessionDirectory& directory) {
  const std::string path = directory.pathOf(kobal::stream::kDescriptorName);
  const DocumentText document = directory.readDocument(kobal::stream::kDescriptorName);
  switch (document.outcome) {
    case DocumentText::Outcome::unreadable:
      // Only ENOENT counts as descriptorMissing, so a caller can tell an absent descriptor from
      // one that cannot be read.
      throw ReaderError(
          document.error == ENOENT ? ErrorKind::descriptorMissing : ErrorKind::descriptorUnreadable,
          "cannot read " + path + ": " + std::strerror(document.error));
    case DocumentText::Outcome::notRegular:
      throw ReaderError(ErrorKind::descriptorInvalid, path + " is not a regular file");
    case DocumentText::Outcome::tooLarge:
      throw ReaderError(ErrorKind::descriptorInvalid, path + " is 16384 bytes or longer");
    case DocumentText::Outcome::read: break;
  }
  return parseDescriptor(document.text);
}

[[noreturn]] void mismatch(const std::string& path, const char* what) {
  throw ReaderError(ErrorKind::streamMismatch, path + ": " + what + " differs from stream.json");
}

void checkHeader(const kobal::stream::Header& h, const Descriptor& d,
                 const kobal::stream::Geometry& g, const std::string& path) {
  // Magic and version come first, since the other fields mean what Header says only in a stream of
  // this format and version.
  if (std::memcmp(h.magic, kobal::stream::kMagic, sizeof h.magic) != 0) {
    throw ReaderError(ErrorKind::streamMismatch, path + ": not a frame stream (magic)");
  }
  if (h.version != kobal::stream::kVersion) {
    throw ReaderError(ErrorKind::streamMismatch, path + ": unknown version");
  }
  if (h.width != d.width) mismatch(path, "width");
  if (h.height != d.height) mismatch(path, "height");
  if (h.stride != d.stride) mismatch(path, "stride");
  if (h.pixelOrder != d.pixelOrder) mismatch(path, "pixelOrder");
  // The header holds a number and the descriptor a bool: true must be 1 and false 0, so a header
  // value of 2 differs from both.
  if (h.flipY != (d.flipY ? 1u : 0u)) mismatch(path, "flipY");
  if (h.producerPID != d.producerPID) mismatch(path, "producerPID");
  if (h.slots != d.slots) mismatch(path, "slots");
  // The descriptor's width and height give g, so this compares the header with a computed size,
  // not with a descriptor field.
  if (h.frameBytes != g.frameBytes) mismatch(path, "frameBytes");
}

}  // namespace

// geometry_ is computed from the member descriptor_, as the parameter has been moved from by then;
// this needs descriptor_ to be declared before geometry_ in the class.
Stream::Stream(SessionDirectory directory, Descriptor descriptor, std::string path,
               platform::UniqueFd file, ReadOnlyMapping mapping)
    : directory_(std::move(directory)),
      descriptor_(std::move(descriptor)),
      geometry_(kobal::stream::geometry(descriptor_.width, descriptor_.height)),
      path_(std::move(path)),
      file_(std::move(file)),
      mapping_(std::move(mapping)) {}

// A file that has shrunk below geometry_.fileBytes no longer backs the whole mapping, and touching
// a page past its end raises SIGBUS. A failed fstat counts as not intact.
bool Stream::intact() const noexcept {
  if (mapping_.lost()) return false;
  struct stat info {};
  return ::fstat(file_.get(), &info) == 0 &&
         static_cast<std::uint64_t>(info.st_size) >= geometry_.fileBytes;
}

Stream Stream::open(const std::string& sessionDirectory) {
  return open(openDirectory(sessionDirectory));
}

// Does not look at directory.outcome(); the overload above has done that through openDirectory.
Stream Stream::open(SessionDirectory directory) {
  Descriptor descriptor = readDescriptor(directory);
  const kobal::stream::Geometry geometry =
      kobal::stream::geometry(descriptor.width, descriptor.height);
  std::string path = directory.pathOf(descriptor.file);

  // The producer creates the file itself, never a link: a link here would lead the
  // host to a file that the session does not own. Its size must be the geometry's
  // exactly (at most three 2048-pixel frames), so a huge file is refused unmapped.
  SessionFile file = directory.openFile(descriptor.file);
  switch (file.outcome) {
    case SessionFile::Outcome::unopenable:
      throw ReaderError(ErrorKind::streamUnavailable,
                        "cannot open " + path + ": " + std::strerror(file.error));
    case SessionFile::Outcome::notRegular:
      throw ReaderError(ErrorKind::streamUnavailable, path + " is not a regular file");
    case SessionFile::Outcome::opened: break;
  }
  if (static_cast<std::uint64_t>(file.size) != geometry.fileBytes) {
    throw ReaderError(ErrorKind::streamMismatch, path + ": " + std::to_string(file.size) +
                                                     " bytes, expected " +
                                                     std::to_string(geometry.fileBytes));
  }
  ReadOnlyMapping mapping =
      ReadOnlyMapping::map(file.fd.get(), static_cast<std::size_t>(file.size));
  if (!mapping) {
    throw ReaderError(ErrorKind::streamUnavailable,
                      "cannot map " + path + ": " + std::strerror(errno));
  }
  // Has to run before the return, which moves descriptor and path away.
  checkHeader(*kobal::stream::headerAt(mapping.data()), descriptor, geometry, path);
  return Stream(std::move(directory), std::move(descriptor), std::move(path), std::move(file.fd),
                std::move(mapping));
}

}  // namespace receiver
