// Opening and reading the files of a session directory, which the renderer fills and
// the host must not trust: under an expected name it may put a FIFO (an open of which
// would wait for a writer forever), a device, a link or a huge file, and it may swap
// the folder itself for a link at any moment. This is the one way the host side opens
// a renderer's file: the session folder is opened once, without following a link,
// and every file is opened relative to that descriptor, without blocking and without
// following a link, used only when it is a regular file, and read only up to a bound.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace receiver {

struct SessionFile {
  enum class Outcome { opened, unopenable, notRegular } outcome;
  platform::UniqueFd fd;  // open for reading when opened
  off_t size = 0;
  std::time_t modified = 0;  // when opened: the last modification, seconds since the epoch
  int error = 0;             // errno when unopenable
};

// `name` (a bare name) in the folder open at `folder`.
SessionFile openSessionFile(int folder, const char* name);

// The session's JSON documents are small: the producer refuses to write one of 16384
// bytes or more, so nothing longer is read.
inline constexpr std::size_t kDocumentLimit = 16384;

struct DocumentText {
  enum class Outcome { read, unreadable, notRegular, tooLarge } outcome;
  std::string text;
  int error = 0;  // errno when unreadable
};

// A document from a file opened with openSessionFile (read from where it stands).
DocumentText readDocument(const SessionFile& file);

// A session folder, opened once. Every file is opened through it, so a folder swapped
// for a link (or another folder) after the open leads no read elsewhere.
class SessionDirectory {
 public:
  enum class Outcome {
    opened,
    missing,    // nothing of that name
    notFolder,  // a link, or anything else that is not a folder
    unopenable  // errno says why
  };

  static SessionDirectory open(const std::string& path);

  Outcome outcome() const noexcept { return outcome_; }
  int error() const noexcept { return error_; }
  explicit operator bool() const noexcept { return outcome_ == Outcome::opened; }
  const std::string& path() const noexcept { return path_; }
  // The folder's descriptor; -1 unless opened.
  int descriptor() const noexcept { return fd_.get(); }
  // `path()/name`, for messages.
  std::string pathOf(std::string_view name) const;

  SessionFile openFile(const std::string& name) const;
  DocumentText readDocument(const std::string& name) const;
  // Another descriptor of the same folder (not opened again by its path).
  SessionDirectory duplicate() const;

 private:
  SessionDirectory(Outcome outcome, int error, std::string path, platform::UniqueFd fd)
      : outcome_(outcome), error_(error), path_(std::move(path)), fd_(std::move(fd)) {}
  Outcome outcome_;
  int error_;
  std::string path_;
  platform::UniqueFd fd_;
};

}  // namespace receiver
