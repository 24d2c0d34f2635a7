// Opening and reading the files of a session directory, which the renderer fills and
// the host must not trust: under an expected name it may put a FIFO (an open of which
// would wait for a writer forever), a device or a link. A file is opened without
// blocking and without following a link, and used only when it is a regular file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "platform/unique_fd.h"

namespace receiver {

struct SessionFile {
  enum class Outcome { opened, unopenable, notRegular } outcome;
  platform::UniqueFd fd;  // open for reading when opened
  off_t size = 0;
  std::time_t modified = 0;  // when opened: the last modification, seconds since the epoch
  int error = 0;             // errno when unopenable
};

SessionFile openSessionFile(const std::string& path);

// The session's JSON documents are small: the producer refuses to write one of 16384
// bytes or more, so nothing longer is read.
inline constexpr std::size_t kDocumentLimit = 16384;

struct DocumentText {
  enum class Outcome { read, unreadable, notRegular, tooLarge } outcome;
  std::string text;
  int error = 0;  // errno when unreadable
};

DocumentText readDocument(const std::string& path);
// The same, from a file opened with openSessionFile (read from where it stands).
DocumentText readDocument(const SessionFile& file);

}  // namespace receiver
