// The one atomic writer of the tree: a new file written in full under a temporary
// name beside its target, then renamed over the target, so that a reader of the
// target sees the earlier file or the new one whole, never a part. Used by path
// (file_manager.h), in an open folder (open_folder.h) and for the producer's session
// documents, which are all written before any of them is put in place.
// POSIX calls (openat, write, close, renameat, unlinkat; on Linux O_TMPFILE and
// linkat through /proc/self/fd). Nothing is synchronised to
// stable storage, neither the file nor the folder: readers rely on the rename, not on
// durability across a crash.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform::files {

class StagedFile {
 public:
  // Creates `temporary` in the folder open at `at` (AT_FDCWD: names are paths) as a
  // new file: exclusive, no link followed, close-on-exec, mode 0600. `target` is the
  // name it is to have in the same folder. A `creator` that is not empty is recorded
  // on the file (file_creator.h) before it gets its name where the file system makes
  // files without one (O_TMPFILE), so that no one ever finds it unmarked; elsewhere
  // at once after.
  StagedFile(int at, std::string temporary, std::string target, std::string_view creator = {});
  // Takes `file`, a new file made by the caller at the path `temporary`.
  StagedFile(std::string temporary, std::string target, UniqueFd file);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Removes the temporary file unless it was put in place.
  ~StagedFile();

  // 0 while every step has succeeded, else the errno of the step that failed.
  int error() const { return error_; }
  // Writes all of `bytes` and closes the file, whose close must succeed too. A write
  // call that fails or writes nothing ends it at once, with no retry. Returns error().
  int write(std::string_view bytes);
  // Renames the written file over the target; on failure the temporary file is
  // removed at once and the target left as it was. Returns error().
  int moveIntoPlace();
  const std::string& target() const { return target_; }

 private:
  int at_;
  std::string temporary_;  // empty once nothing is left to remove
  std::string target_;
  UniqueFd file_;
  int error_ = 0;
};

}  // namespace platform::files
