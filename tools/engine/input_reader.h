// The host's messages arrive on standard input, one per line. A thread of its own
// reads them, so that the scripts never block on the host; the scripts take what
// has arrived once per frame. A line longer than the messages can be is dropped
// whole (and reported), never kept in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace engine {

class InputReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 16384;

  // Starts reading `fd` (left open).
  explicit InputReader(int fd);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();  // stops reading, also while it waits for input

  struct Batch {
    std::vector<std::string> lines;
    std::size_t overlongLines = 0;
    bool ended = false;  // the input is closed (or could not be read)
  };
  // What has arrived since the last call; never blocks.
  Batch take();

 private:
  void run();
  void push(std::string line);

  int fd_;
  UniqueFd wakeRead_;  // readable once the reading thread is to stop
  UniqueFd wakeWrite_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> lines_;
  std::size_t overlong_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace engine
