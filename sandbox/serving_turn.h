// Which of the supervisor's serving threads waits for the next call. The kernel wakes
// every thread waiting for a call whenever one comes, so only one waits at a time;
// the others answer, or wait for their turn. A thread keeps the turn while calls come
// one by one (as from a program with one thread), which keeps the supervisor on the
// caller's processor; it passes the turn on when more calls wait than it answers, or
// before anything that may take long.
#pragma once

#include <condition_variable>
#include <mutex>

namespace sandbox {

class ServingTurn {
 public:
  // Returns once the calling thread holds the turn.
  void take();
  // Lets another thread wait for the next call, if the calling thread holds the turn.
  void passOn();

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool taken_ = false;
  static thread_local bool held_;
};

}  // namespace sandbox
