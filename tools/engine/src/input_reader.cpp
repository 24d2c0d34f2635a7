#include "engine/input_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace engine {

InputReader::InputReader(int fd) : fd_(fd) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  wakeRead_ = platform::UniqueFd(wake[0]);
  wakeWrite_ = platform::UniqueFd(wake[1]);
  thread_ = std::thread([this] { run(); });
}

InputReader::~InputReader() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  const char byte = 0;
  while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

InputReader::Batch InputReader::take() {
  Batch batch;
  {
    std::lock_guard guard(mutex_);
    batch.lines.assign(std::make_move_iterator(lines_.begin()),
                       std::make_move_iterator(lines_.end()));
    lines_.clear();
    queuedBytes_ = 0;
    batch.ended = ended_;
  }
  room_.notify_all();
  return batch;
}

void InputReader::push(Line line) {
  std::unique_lock lock(mutex_);
  // A line always fits into an empty queue, since no line is longer than the bound.
  room_.wait(lock, [&] {
    return stopping_ || lines_.empty() ||
           (lines_.size() < kMaxQueuedLines && queuedBytes_ + line.text.size() <= kMaxQueuedBytes);
  });
  if (stopping_) return;
  queuedBytes_ += line.text.size();
  lines_.push_back(std::move(line));
}

void InputReader::run() {
  std::string line;
  bool dropping = false;  // inside a line that has grown too long
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        // A copy of its own length: the line being read keeps the capacity it has
        // grown to, which would otherwise be queued with it.
        push(Line{line, dropping});
        line.clear();
        dropping = false;
      } else if (!dropping) {
        line.push_back(c);
        if (line.size() > kMaxLineBytes) {
          dropping = true;
          line.clear();
        }
      }
    }
  }
  // A last line without its newline still counts.
  if (dropping || !line.empty()) push(Line{std::move(line), dropping});
  std::lock_guard guard(mutex_);
  ended_ = true;
}

}  // namespace engine
