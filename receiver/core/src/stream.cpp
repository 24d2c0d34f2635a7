#include "receiver/stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "receiver/error.h"
#include "receiver/session_file.h"

namespace receiver {
namespace {

Descriptor readDescriptor(const std::string& sessionDirectory) {
  const std::string path = sessionDirectory + "/" + kobal::stream::kDescriptorName;
  const DocumentText document = readDocument(path);
  switch (document.outcome) {
    case DocumentText::Outcome::unreadable:
      throw ReaderError(ErrorKind::descriptorMissing,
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
  if (h.flipY != (d.flipY ? 1u : 0u)) mismatch(path, "flipY");
  if (h.producerPID != d.producerPID) mismatch(path, "producerPID");
  if (h.slots != d.slots) mismatch(path, "slots");
  if (h.frameBytes != g.frameBytes) mismatch(path, "frameBytes");
}

}  // namespace

Stream::Stream(Descriptor descriptor, std::string path, platform::UniqueFd file,
               ReadOnlyMapping mapping)
    : descriptor_(std::move(descriptor)),
      geometry_(kobal::stream::geometry(descriptor_.width, descriptor_.height)),
      path_(std::move(path)),
      file_(std::move(file)),
      mapping_(std::move(mapping)) {}

bool Stream::intact() const noexcept {
  if (mapping_.lost()) return false;
  struct stat info {};
  return ::fstat(file_.get(), &info) == 0 &&
         static_cast<std::uint64_t>(info.st_size) >= geometry_.fileBytes;
}

Stream Stream::open(const std::string& sessionDirectory) {
  Descriptor descriptor = readDescriptor(sessionDirectory);
  const kobal::stream::Geometry geometry =
      kobal::stream::geometry(descriptor.width, descriptor.height);
  std::string path = sessionDirectory + "/" + descriptor.file;

  // The producer creates the file itself, never a link: a link here would lead the
  // host to a file that the session does not own.
  SessionFile file = openSessionFile(path);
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
  checkHeader(*kobal::stream::headerAt(mapping.data()), descriptor, geometry, path);
  return Stream(std::move(descriptor), std::move(path), std::move(file.fd), std::move(mapping));
}

}  // namespace receiver
