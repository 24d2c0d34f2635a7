// Reading the session's small JSON documents. The producer refuses to write one of
// 16384 bytes or more, so nothing longer is read.
#pragma once

#include <cstddef>
#include <string>

namespace kobal::reader {

inline constexpr std::size_t kDocumentLimit = 16384;

struct DocumentText {
  enum class Outcome { read, unreadable, tooLarge } outcome;
  std::string text;
  int error = 0;  // errno when unreadable
};

DocumentText readDocument(const std::string& path);

}  // namespace kobal::reader
