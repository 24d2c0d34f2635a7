#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "confined_thread.h"
#include "link_broker.h"

namespace sandbox {
namespace {

// Waits until `channel` has an answer, at most until `limit`.
bool answerArrives(int channel, std::chrono::steady_clock::time_point limit) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{channel, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::optional<LinkBroker::Answer> LinkBroker::executableOf(
    pid_t pid, const std::function<void()>& beforeAsking) {
  // Read before the broker reads the link: a run that ends meanwhile is not the one
  // its answer is kept for.
  const auto run = confined_thread::runOf(pid);
  const std::lock_guard lock(mutex_);
  if (!channel_) return std::nullopt;
  if (const auto it = known_.find(pid); run && it != known_.end() && it->second.run == *run) {
    return Answer{0, it->second.target};
  }
  if (beforeAsking) beforeAsking();
  auto answer = ask("/proc/" + std::to_string(pid) + "/exe");
  // A broker that answered late, wrongly or not at all can no longer be trusted to
  // pair answers with questions.
  if (!answer) channel_.reset();
  if (answer && answer->error == 0 && run) {
    if (known_.size() >= kKnownRuns) known_.clear();
    known_[pid] = {*run, answer->target};
  }
  return answer;
}

std::optional<LinkBroker::Answer> LinkBroker::ask(const std::string& request) {
  const auto limit = std::chrono::steady_clock::now() + kDeadline;
  ssize_t sent;
  // Never waits: every question is answered before the next is asked, so the socket
  // has room unless the broker has stopped.
  do {
    sent = ::send(channel_.get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request.size()) || !answerArrives(channel_.get(), limit)) {
    return std::nullopt;
  }

  int error = 0;
  char text[PATH_MAX];
  iovec data[2] = {{&error, sizeof error}, {text, sizeof text}};
  msghdr message{};
  message.msg_iov = data;
  message.msg_iovlen = 2;
  ssize_t got;
  do {
    got = ::recvmsg(channel_.get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // An error comes alone, a link's text is never empty.
  const auto textLength = got - static_cast<ssize_t>(sizeof error);
  const bool wellFormed = textLength >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                          (error > 0 ? textLength == 0 : error == 0 && textLength > 0);
  if (!wellFormed) return std::nullopt;
  return Answer{
      error, error == 0 ? std::string(text, static_cast<std::size_t>(textLength)) : std::string()};
}

}  // namespace sandbox
