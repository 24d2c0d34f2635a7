// The host's view of one session's frame stream: the descriptor, checked, and the
// file it names, mapped read-only and checked against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kobal/frame_stream.h"
#include "platform/unique_fd.h"
#include "receiver/descriptor.h"
#include "receiver/mapping.h"
#include "receiver/session_file.h"

namespace receiver {

class Stream {
 public:
  // Reads "stream.json" in `sessionDirectory`, opens the file it names (never through
  // a symbolic link, and only a regular file) and maps it. The file must be exactly as long as the
  // geometry says, and its header must carry the magic, version 1, 3 slots, the frame size and the
  // descriptor's own values. Throws ReaderError.
  static Stream open(const std::string& sessionDirectory);
  // The same in a session folder opened already; the stream keeps it.
  static Stream open(SessionDirectory directory);

  const Descriptor& descriptor() const noexcept { return descriptor_; }
  const kobal::stream::Geometry& geometry() const noexcept { return geometry_; }
  const std::string& path() const noexcept { return path_; }
  // The session folder, as it was opened: every other file of the session is read
  // through it.
  const SessionDirectory& directory() const noexcept { return directory_; }

  const kobal::stream::Header& header() const noexcept {
    return *kobal::stream::headerAt(mapping_.data());
  }
  const std::uint8_t* slot(std::size_t index) const noexcept {
    return mapping_.data() + kobal::stream::slotOffset(index, geometry_.frameBytes);
  }
  // Whether the producer has ended the stream: no frame follows the ones published.
  bool ended() const noexcept { return header().ended.load(std::memory_order_acquire) != 0; }

  // False once the file has become shorter than its geometry (the mapping then reads
  // as zeros, or soon will): the stream is broken, and nothing read from it since the
  // file shrank can be trusted. Asks the file system each time.
  bool intact() const noexcept;

 private:
  Stream(SessionDirectory directory, Descriptor descriptor, std::string path,
         platform::UniqueFd file, ReadOnlyMapping mapping);

  SessionDirectory directory_;
  Descriptor descriptor_;
  kobal::stream::Geometry geometry_;
  std::string path_;
  platform::UniqueFd file_;  // kept to recheck the file's size
  ReadOnlyMapping mapping_;
};

}  // namespace receiver
