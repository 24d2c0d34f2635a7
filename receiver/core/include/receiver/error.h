// Why the host side could not follow a session's stream.
#pragma once

#include <stdexcept>
#include <string>

namespace receiver {

enum class ErrorKind {
  sessionMissing,        // no session folder of that name
  notSessionFolder,      // the name is a link, or not a folder, or cannot be opened as one
  descriptorMissing,     // "stream.json" is not there (yet)
  descriptorUnreadable,  // "stream.json" is there but cannot be read
  descriptorInvalid,   // not a regular file holding a JSON object of the expected members and types
  descriptorSchema,    // "schema" is not the stream descriptor's
  descriptorFile,      // "file" is not a bare file name
  descriptorGeometry,  // sizes out of range or not consistent with each other
  streamUnavailable,   // the named file cannot be opened, is no regular file, or cannot be mapped
  streamMismatch,      // the file's size or header differs from the descriptor
};

class ReaderError : public std::runtime_error {
 public:
  ReaderError(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace receiver
