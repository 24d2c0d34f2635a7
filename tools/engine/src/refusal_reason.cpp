/*
 * Works out a readable reason after the plug-in has refused to configure a session. refusalReason
 * examines the identifiers, then the directory, the texture size, the free space and the right to
 * create files, and returns the first fault found. Each helper answers an empty string when it
 * finds nothing, and a general sentence covers the case where they all do.
 */
#include "engine/refusal_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kobal/frame_stream.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace engine {
namespace {

// Besides the stream file, a temporary file for each of the two documents.
constexpr unsigned long long kDocumentFiles = 2;

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// lstat looks at the path itself, so a link is reported as a link instead of being judged by its
// target.
std::string directoryFault(const std::string& directory) {
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0) {
    return std::string("the directory cannot be examined: ") + std::strerror(errno);
  }
  if (S_ISLNK(info.st_mode)) return "the directory is a symbolic link, not a real folder";
  if (!S_ISDIR(info.st_mode)) return "the directory is not a folder";
  if (info.st_uid != ::getuid()) {
    return "the directory belongs to user " + std::to_string(info.st_uid) + ", not to this user";
  }
  // Only the nine permission bits count: 0750 is a fault, while 01700 passes because the sticky
  // bit is masked out.
  if ((info.st_mode & 0777) != 0700) {
    return "the directory has mode " + octal(info.st_mode & 0777) + "; it must be 0700";
  }
  return {};
}

// Only the upper bound needs a test: parseOptions already demands at least 1, but its own limit
// lies above the stream's.
std::string textureFault(const Options& o) {
  if (o.width > kobal::stream::kMaxDimension || o.height > kobal::stream::kMaxDimension) {
    return "the texture is " + std::to_string(o.width) + "x" + std::to_string(o.height) +
           "; each side must be from 1 to " + std::to_string(kobal::stream::kMaxDimension) +
           " pixels";
  }
  return {};
}

std::string roomFault(const Options& o) {
  struct statvfs fileSystem {};
  // A file system that cannot be queried is no evidence of a lack of room, so the later check gets
  // its turn.
  if (::statvfs(o.sessionDirectory.c_str(), &fileSystem) != 0) return {};
  const unsigned long long block = fileSystem.f_frsize;
  const unsigned long long free = fileSystem.f_bavail * block;
  const unsigned long long streamBytes = kobal::stream::geometry(o.width, o.height).fileBytes;
  // Files occupy whole blocks, so the stream size is rounded up and one block is added per
  // document. With 4096-byte blocks, 10000 bytes become 3 blocks, or 12288, and the total is
  // 20480.
  const unsigned long long needed =
      (streamBytes + block - 1) / block * block + kDocumentFiles * block;
  if (free >= needed) return {};
  return "the file system has " + std::to_string(free) + " bytes free; the " +
         std::to_string(streamBytes) + "-byte stream file and the reports need " +
         std::to_string(needed);
}

// Whether a file can be made there, tried with a file that never gets a name.
std::string rightsFault(const std::string& directory) {
#ifdef O_TMPFILE
  const platform::UniqueFd file(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  // These three codes can mean that unnamed temporary files are not supported here, which says
  // nothing about the user's rights.
  if (!file && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return std::string("no file can be made in the directory: ") + std::strerror(errno);
  }
#else
  (void)directory;
#endif
  return {};
}

}  // namespace

std::string refusalReason(const Options& o) {
  if (!platform::isValidUTF8(o.sessionID) || !platform::isValidUTF8(o.buildID)) {
    return "the session and build identifiers must be UTF-8";
  }
  // Each check only when the earlier ones found nothing.
  std::string fault = directoryFault(o.sessionDirectory);
  if (fault.empty()) fault = textureFault(o);
  if (fault.empty()) fault = roomFault(o);
  if (fault.empty()) fault = rightsFault(o.sessionDirectory);
  return fault.empty() ? "the plug-in could not make the session's files in the directory" : fault;
}

}  // namespace engine
