/*
 * Keeps a creator tag in an extended attribute of an open file; writer and reader share one size
 * limit, so a recorded tag fits the reader's buffer.
 */
#include "platform/file_creator.h"

#include <sys/types.h>
#include <sys/xattr.h>

namespace platform::files {
namespace {

constexpr const char* kAttribute = "user.kobal.creator";

}  // namespace

bool recordCreator(int fd, std::string_view creator) noexcept {
  return creator.size() <= kMaxCreatorBytes &&
         ::fsetxattr(fd, kAttribute, creator.data(), creator.size(), 0) == 0;
}

std::optional<std::string> recordedCreator(int fd) {
  char value[kMaxCreatorBytes];
  const ssize_t length = ::fgetxattr(fd, kAttribute, value, sizeof value);
  // A missing attribute and a value longer than the buffer both end here.
  if (length < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(length));
}

}  // namespace platform::files
