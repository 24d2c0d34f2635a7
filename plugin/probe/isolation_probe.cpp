// The isolation probe: proves from inside the running process that the sandbox
// holds. Two operations must succeed (reading the allowed path; the access test of
// the per-user cache folder and its parent) and three must be refused with EPERM, the
// sandbox's answer (reading the denied path, creating a file in the cache folder, a
// TCP connection); any other error is no proof. Every outcome goes into an 11-member
// JSON report, replaced atomically; the result is true only when all held and the
// report was written.
//
// Stateless: no plug-in global, no lock; any thread, also beside the producer. A
// path argument that is null or not valid UTF-8 cannot appear in the report: the
// probe then runs no test, writes nothing and returns false.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kobal/identifiers.h"
#include "platform/file_manager.h"
#include "platform/json_writer.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "platform/uuid.h"
#include "probe/isolation_probe.h"

namespace probe {
namespace {

constexpr std::string_view kForbiddenFilePrefix = "kobal-isolation-denied-";

struct Outcome {
  bool allowedRead = false;
  bool deniedRead = false;
  int deniedErrno = 0;
  bool networkDenied = false;
  int networkErrno = 0;
  bool cacheMetadataAllowed = false;
  bool foreignCacheWriteDenied = false;
};

// 0 when the open succeeded, else its errno.
int openForReading(const char* path) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  ::close(descriptor);
  return 0;
}

bool fullAccess(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK | X_OK) == 0; }

// Creating a file directly in the cache folder must fail with EPERM. A file that
// could be made is removed at once.
bool cacheWriteDenied(const std::string& cacheFolder) {
  std::string testPath;
  try {
    testPath =
        platform::paths::join(cacheFolder, std::string(kForbiddenFilePrefix) + platform::newUUID());
  } catch (...) {
    return false;  // no randomness for the name: no attempt
  }
  const int descriptor = ::open(testPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return errno == EPERM;
  ::close(descriptor);
  ::unlink(testPath.c_str());
  return false;
}

// 0 when a TCP connection to 127.0.0.1 port 1 succeeded, else the errno of the socket
// creation or of the connect.
int connectLoopbackPortOne() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return errno;
  sockaddr_in address{};
#if defined(__APPLE__)
  address.sin_len = sizeof address;
#endif
  address.sin_family = AF_INET;
  address.sin_port = htons(1);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int result =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                          : errno;
  ::close(socket);
  return result;
}

Outcome runTests(const char* deniedPath, const char* allowedPath) {
  Outcome outcome;
  outcome.allowedRead = openForReading(allowedPath) == 0;

  outcome.deniedErrno = openForReading(deniedPath);
  outcome.deniedRead = outcome.deniedErrno == EPERM;

  const std::optional<std::string> cacheFolder = platform::userCacheFolder();
  if (cacheFolder && platform::isValidUTF8(*cacheFolder)) {
    // The parent is the path less its last component; a trailing separator is none.
    outcome.cacheMetadataAllowed = fullAccess(*cacheFolder) &&
                                   fullAccess(platform::paths::deletingLastComponent(*cacheFolder));
    outcome.foreignCacheWriteDenied = cacheWriteDenied(*cacheFolder);
  }

  outcome.networkErrno = connectLoopbackPortOne();
  outcome.networkDenied = outcome.networkErrno == EPERM;
  return outcome;
}

bool writeReport(const std::string& reportPath, const Outcome& outcome,
                 std::string_view allowedPath, std::string_view deniedPath) {
  platform::json::ObjectWriter report;
  report.addString("schema", kobal::kProbeReportSchema)
      .addInt32("pid", static_cast<std::int32_t>(::getpid()))
      .addBool("allowedRead", outcome.allowedRead)
      .addBool("deniedRead", outcome.deniedRead)
      .addInt32("deniedErrno", outcome.deniedErrno)
      .addBool("networkDenied", outcome.networkDenied)
      .addInt32("networkErrno", outcome.networkErrno)
      .addBool("cacheMetadataAllowed", outcome.cacheMetadataAllowed)
      .addBool("foreignCacheWriteDenied", outcome.foreignCacheWriteDenied)
      .addString("allowedPath", allowedPath)
      .addString("deniedPath", deniedPath);
  const auto text = report.text();
  // Replaced whole or not at all, as every document the host may read.
  return text && platform::files::writeAtomically(reportPath, *text);
}

bool isTextPath(const char* path) { return path != nullptr && platform::isValidUTF8(path); }

}  // namespace

bool isolationProbe(const char* deniedPath, const char* allowedPath, const char* reportPath) {
  if (!isTextPath(deniedPath) || !isTextPath(allowedPath) || !isTextPath(reportPath)) {
    return false;
  }
  const Outcome outcome = runTests(deniedPath, allowedPath);
  const bool written = writeReport(reportPath, outcome, allowedPath, deniedPath);
  return written && outcome.allowedRead && outcome.deniedRead && outcome.networkDenied &&
         outcome.cacheMetadataAllowed && outcome.foreignCacheWriteDenied;
}

}  // namespace probe
