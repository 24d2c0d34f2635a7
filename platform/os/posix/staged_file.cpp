#include "platform/staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "platform/file_creator.h"
#include "platform/paths.h"

namespace platform::files {
namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A file made without a name in the folder of `temporary`, marked with `creator`, then
// linked under `temporary`: visible only with its mark. Closed (invalid) where the
// file system or the system has no such files; the caller then makes it by name.
UniqueFd createMarked(int at, const std::string& temporary, std::string_view creator) {
#ifdef O_TMPFILE
  const std::string folder = paths::deletingLastComponent(temporary);
  UniqueFd file(
      ::openat(at, folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!file || !recordCreator(file.get(), creator)) return {};
  // linkat with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the descriptor's entry in
  // /proc names the same file for anyone who holds it.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.get());
  if (::linkat(AT_FDCWD, self, at, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) return {};
  return file;
#else
  (void)at, (void)temporary, (void)creator;
  return {};
#endif
}

}  // namespace

StagedFile::StagedFile(int at, std::string temporary, std::string target, std::string_view creator)
    : at_(at), target_(std::move(target)) {
  if (!creator.empty()) file_ = createMarked(at, temporary, creator);
  if (!file_) {
    file_.reset(::openat(at, temporary.c_str(), kNewFileFlags, 0600));
    if (!file_) {
      // Nothing was made: nothing to remove.
      error_ = errno;
      return;
    }
    if (!creator.empty()) recordCreator(file_.get(), creator);
  }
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
