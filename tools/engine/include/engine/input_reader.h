// The host's messages arrive on standard input, one per line. A thread of its own
// reads them, so that the scripts never block on the host; the scripts take what
// has arrived once per frame. A line longer than the messages can be is dropped
// whole (and reported), never kept in memory. At most kMaxQueuedLines lines and
// kMaxQueuedBytes bytes of text wait to be taken; past either the reader stops
// reading, so that a host that floods the input is held back instead of filling
// the memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace engine {

class InputReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 16384;
  static constexpr std::size_t kMaxQueuedLines = 1024;
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{1} << 20;

  // Starts reading `fd` (left open).
  explicit InputReader(int fd);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();  // stops reading, also while it waits for input

  struct Line {
    std::string text;  // empty for a line that was too long
    bool tooLong = false;
  };
  struct Batch {
    std::vector<Line> lines;  // in the order they came
    bool ended = false;       // the input is closed (or could not be read)
  };
  // What has arrived since the last call; never blocks.
  Batch take();

 private:
  void run();
  void push(Line line);

  int fd_;
  platform::UniqueFd wakeRead_;  // readable once the reading thread is to stop
  platform::UniqueFd wakeWrite_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<Line> lines_;
  std::size_t queuedBytes_ = 0;  // of the texts in lines_
  bool ended_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace engine
