/*
 * Writes a file under a temporary name and renames it to the target once complete. The order is
 * construct, write once, then moveIntoPlace; an error stays in error_, and later steps return it
 * without acting. While temporary_ holds a name, the destructor removes that file, so an abandoned
 * write does not leave it behind.
 */
#include "platform/staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

namespace platform::files {

StagedFile::StagedFile(int at, std::string temporary, std::string target)
    : at_(at),
      target_(std::move(target)),
      file_(::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600)) {
  if (!file_) {
    // Nothing was made: nothing to remove.
    error_ = errno;
    return;
  }
  // Set only after the open, whose O_EXCL refuses an existing name, so the destructor removes only
  // a file made here.
  temporary_ = std::move(temporary);
}

StagedFile::StagedFile(std::string temporary, std::string target, UniqueFd file)
    : at_(AT_FDCWD),
      temporary_(std::move(temporary)),
      target_(std::move(target)),
      file_(std::move(file)) {}

StagedFile::~StagedFile() {
  if (!temporary_.empty()) ::unlinkat(at_, temporary_.c_str(), 0);
}

// Closes the file at the end, so all bytes must come in one call.
int StagedFile::write(std::string_view bytes) {
  if (error_ != 0) return error_;
  while (!bytes.empty()) {
    const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
    if (written <= 0) {
      // Zero bytes written with some left counts as EIO, or the loop might not end.
      error_ = written < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // A failed close is the last chance to see a write error.
  if (::close(file_.release()) != 0 && error_ == 0) error_ = errno;
  return error_;
}

int StagedFile::moveIntoPlace() {
  if (error_ != 0) return error_;
  if (::renameat(at_, temporary_.c_str(), at_, target_.c_str()) != 0) error_ = errno;
  if (error_ != 0) ::unlinkat(at_, temporary_.c_str(), 0);
  // The name is no longer this object's to remove, so the destructor must not unlink it.
  temporary_.clear();
  return error_;
}

}  // namespace platform::files
