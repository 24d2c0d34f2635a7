#include "untrusted_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "authority_file.h"
#include "display_socket.h"
#include "failure.h"
#include "platform/unique_fd.h"
#include "xcb_handles.h"

namespace sandbox {
namespace {

constexpr std::string_view kAuthorityName = "sandbox-exec.Xauthority";

// The SECURITY extension's SecurityGenerateAuthorization request, its values in
// mask order.
xcb_extension_t securityExtension{"SECURITY", 0};
constexpr std::uint8_t kGenerateAuthorization = 1;
constexpr std::uint32_t kTimeoutValue = 1U << 0;
constexpr std::uint32_t kTrustLevelValue = 1U << 1;
constexpr std::uint32_t kUntrusted = 1;
// How long the authorisation outlives the last connection made with it: a renderer
// that reconnects (a window opened again) within that time still gets in.
constexpr std::uint32_t kTimeoutSeconds = 1200;

void putCard16(std::string& bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

void appendCard32(std::string& bytes, std::uint32_t value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The cookie of a new untrusted authorisation; empty with `reason` set when the
// server refuses.
std::string generateUntrusted(xcb_connection_t* connection, std::string& reason) {
  // Header (opcodes and length, which libxcb fills in), the protocol name's and
  // data's lengths, the value mask, the name padded to 4 bytes, then the values.
  std::string request(12, '\0');
  putCard16(request, 4, platform::x11::kCookieProtocol.size());
  const std::uint32_t mask = kTimeoutValue | kTrustLevelValue;
  std::memcpy(request.data() + 8, &mask, sizeof mask);
  request.append(platform::x11::kCookieProtocol);
  request.resize((request.size() + 3) & ~std::size_t{3}, '\0');
  appendCard32(request, kTimeoutSeconds);
  appendCard32(request, kUntrusted);

  iovec parts[3]{};
  parts[2].iov_base = request.data();
  parts[2].iov_len = request.size();
  const xcb_protocol_request_t shape{1, &securityExtension, kGenerateAuthorization, 0};
  const unsigned sequence = xcb_send_request(connection, 0, parts + 2, &shape);
  xcb_generic_error_t* error = nullptr;
  const platform::x11::Reply<std::uint8_t> reply(
      static_cast<std::uint8_t*>(xcb_wait_for_reply(connection, sequence, &error)));
  if (error != nullptr) {
    reason = "the display refused an untrusted authorisation (X error " +
             std::to_string(error->error_code) + ")";
    std::free(error);
    return {};
  }
  if (!reply) {
    reason = "the display did not answer the request for an untrusted authorisation";
    return {};
  }
  // The reply: 32 bytes, then the cookie; its length at byte 12, its extra length in
  // words at byte 4.
  std::uint32_t words = 0;
  std::uint16_t length = 0;
  std::memcpy(&words, reply.get() + 4, sizeof words);
  std::memcpy(&length, reply.get() + 12, sizeof length);
  if (length == 0 || length > std::size_t{words} * 4) {
    reason = "the display's untrusted authorisation is malformed";
    return {};
  }
  return std::string(reinterpret_cast<const char*>(reply.get()) + 32, length);
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Writes `text` to `folder`/kAuthorityName, replacing what is there at once; the
// path written.
std::string writeAuthority(const std::string& folder, const std::string& text) {
  const std::string path = folder + "/" + std::string(kAuthorityName);
  const std::string temporary = path + "." + std::to_string(::getpid());
  // The folder is the program's: an earlier one may have left anything at that name.
  ::unlink(temporary.c_str());
  {
    const platform::UniqueFd file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) failWithErrno("cannot write the display's authority file " + printable(path), errno);
    if (::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      const int error = errno;
      ::unlink(temporary.c_str());
      failWithErrno("cannot write the display's authority file " + printable(path), error);
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    failWithErrno("cannot write the display's authority file " + printable(path), error);
  }
  return path;
}

// What the display said, as the helper passes it on: a cookie, a notice to go on
// after, or a failure.
enum class Answer : char { cookie = 'c', notice = 'n', failure = 'f' };

[[noreturn]] void answer(int out, Answer kind, const std::string& text) {
  std::string message(1, static_cast<char>(kind));
  message += text;
  [[maybe_unused]] const auto written = ::write(out, message.data(), message.size());
  ::_exit(0);
}

// Runs in the helper: asks the display and writes the answer to `out`.
[[noreturn]] void askDisplay(const char* display, int out) {
  const std::string name = printable(display);
  // With the caller's DISPLAY and XAUTHORITY, as any of the caller's clients.
  const platform::x11::Connection connection(xcb_connect(display, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) {
    answer(out, Answer::notice,
           "cannot reach the display " + name + ": the program gets no authorisation for it");
  }
  const xcb_query_extension_reply_t* security =
      xcb_get_extension_data(connection.get(), &securityExtension);
  if (security == nullptr || security->present == 0) {
    answer(out, Answer::notice,
           "the display " + name +
               " has no SECURITY extension: the program's connection to it is "
               "trusted");
  }
  std::string reason;
  const std::string cookie = generateUntrusted(connection.get(), reason);
  if (cookie.empty()) answer(out, Answer::failure, reason);
  answer(out, Answer::cookie, cookie);
}

// How long the display has to answer: one that does not (stopped, or a socket that
// nothing serves) must not keep the program from starting.
constexpr int kDisplayDeadlineMs = 5000;

// The helper's answer, read until it ends or the deadline passes; empty when none
// came.
std::string awaitAnswer(int in) {
  std::string text;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayDeadlineMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{in, POLLIN, 0};
    const int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return {};
    char buffer[4096];
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

void handUntrustedAuthorisation(const char* display, const std::vector<std::string>& folders) {
  if (!displaySocket(display)) return;
  // The display is asked by a helper process: the caller's trusted connection never
  // lives in this one, and a display that does not answer is given up on.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) failWithErrno("cannot ask the display", errno);
  platform::UniqueFd in(ends[0]);
  platform::UniqueFd out(ends[1]);
  const pid_t helper = ::fork();
  if (helper < 0) failWithErrno("cannot ask the display", errno);
  if (helper == 0) {
    in.reset();
    askDisplay(display, out.get());
  }
  out.reset();
  const std::string said = awaitAnswer(in.get());
  ::kill(helper, SIGKILL);
  while (::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (said.empty()) {
    report("the display " + printable(display) +
           " did not answer: the program gets no authorisation for it");
    return;
  }
  const std::string text = said.substr(1);
  switch (static_cast<Answer>(said.front())) {
    case Answer::notice: report(text); return;
    case Answer::cookie: break;
    default: throw Failure(text);
  }
  std::string_view number = std::string_view(display).substr(1);
  number = number.substr(0, number.find('.'));
  for (const auto& folder : folders) {
    if (!isFolder(folder)) continue;
    const std::string path = writeAuthority(folder, platform::x11::authorityEntry(number, text));
    ::setenv("XAUTHORITY", path.c_str(), 1);
    return;
  }
  throw Failure("no folder of the program's to hand the display's authorisation over in");
}

}  // namespace sandbox
