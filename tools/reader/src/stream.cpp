/*
 * Opens a session's frame stream for reading and refuses it unless three sources agree: the
 * descriptor read from the session directory, the size of the stream file and the header at its
 * start. Stream::open runs the checks from cheap to deep, each one making the next possible:
 * descriptor, expected geometry, open, file type, size, map, header. A failure in a step shown
 * here leaves as a ReaderError whose kind tells a missing descriptor, an invalid one, an
 * unavailable stream and a mismatch apart.
 */
#include "stream_reader/stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "json_document.h"
#include "stream_reader/error.h"
#include "platform/unique_fd.h"

namespace kobal::reader {
namespace {

Descriptor readDescriptor(const std::string& sessionDirectory) {
  const std::string path = sessionDirectory + "/" + stream::kDescriptorName;
  const DocumentText document = readDocument(path);
  // A file that cannot be read and one that is too long get different error kinds; only the read
  // outcome goes on to the parser.
  switch (document.outcome) {
    case DocumentText::Outcome::unreadable:
      throw ReaderError(ErrorKind::descriptorMissing,
                        "cannot read " + path + ": " + std::strerror(document.error));
    case DocumentText::Outcome::tooLarge:
      throw ReaderError(ErrorKind::descriptorInvalid, path + " is 16384 bytes or longer");
    case DocumentText::Outcome::read:
      break;
  }
  return parseDescriptor(document.text);
}

[[noreturn]] void mismatch(const std::string& path, const char* what) {
  throw ReaderError(ErrorKind::streamMismatch, path + ": " + what + " differs from stream.json");
}

// Magic and version come first, because the other fields have a meaning only in a header of this
// layout.
void checkHeader(const stream::Header& h, const Descriptor& d, const stream::Geometry& g,
                 const std::string& path) {
  if (std::memcmp(h.magic, stream::kMagic, sizeof h.magic) != 0) {
    throw ReaderError(ErrorKind::streamMismatch, path + ": not a frame stream (magic)");
  }
  if (h.version != stream::kVersion) {
    throw ReaderError(ErrorKind::streamMismatch, path + ": unknown version");
  }
  if (h.width != d.width) mismatch(path, "width");
  if (h.height != d.height) mismatch(path, "height");
  if (h.stride != d.stride) mismatch(path, "stride");
  if (h.pixelOrder != d.pixelOrder) mismatch(path, "pixelOrder");
  // The header holds a number and the descriptor a truth value, so only exactly 1 matches true and
  // only 0 matches false; a 2 in the header is a mismatch either way.
  if (h.flipY != (d.flipY ? 1u : 0u)) mismatch(path, "flipY");
  if (h.producerPID != d.producerPID) mismatch(path, "producerPID");
  if (h.slots != d.slots) mismatch(path, "slots");
  // Compared with the size computed from the descriptor's width and height, not with a field of
  // the descriptor.
  if (h.frameBytes != g.frameBytes) mismatch(path, "frameBytes");
}

}  // namespace

// The geometry is computed from the member, as the parameter has been moved from by then; so
// descriptor_ has to be declared before geometry_ in the class.
Stream::Stream(Descriptor descriptor, std::string path, ReadOnlyMapping mapping)
    : descriptor_(std::move(descriptor)),
      geometry_(stream::geometry(descriptor_.width, descriptor_.height)),
      path_(std::move(path)),
      mapping_(std::move(mapping)) {}

Stream Stream::open(const std::string& sessionDirectory) {
  Descriptor descriptor = readDescriptor(sessionDirectory);
  // Needed here before a Stream exists, for the size and header checks; the constructor computes
  // it again from the same width and height.
  const stream::Geometry geometry = stream::geometry(descriptor.width, descriptor.height);
  std::string path = sessionDirectory + "/" + descriptor.file;

  // The producer creates the file itself, never a link: a link here would lead the
  // host to a file that the session does not own.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    throw ReaderError(ErrorKind::streamUnavailable,
                      "cannot open " + path + ": " + std::strerror(errno));
  }
  struct stat info {};
  // Asks the open descriptor rather than the path, so the file examined is the very one that is
  // mapped below.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw ReaderError(ErrorKind::streamUnavailable, path + " is not a regular file");
  }
  // Checked before mapping: touching pages beyond the end of a shorter file would
  // kill the host with SIGBUS.
  if (static_cast<std::uint64_t>(info.st_size) != geometry.fileBytes) {
    throw ReaderError(ErrorKind::streamMismatch,
                      path + ": " + std::to_string(info.st_size) + " bytes, expected " +
                          std::to_string(geometry.fileBytes));
  }
  ReadOnlyMapping mapping = ReadOnlyMapping::map(fd.get(), static_cast<std::size_t>(info.st_size));
  if (!mapping) {
    throw ReaderError(ErrorKind::streamUnavailable,
                      "cannot map " + path + ": " + std::strerror(errno));
  }
  // Reads through the mapping, so it must follow the size check; a Stream is made only when every
  // compared field agrees.
  checkHeader(*stream::headerAt(mapping.data()), descriptor, geometry, path);
  return Stream(std::move(descriptor), std::move(path), std::move(mapping));
}

}  // namespace kobal::reader
