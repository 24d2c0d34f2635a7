// The supervisor's threads that wait for calls and answer them. The kernel wakes
// every thread waiting for a call whenever one comes, so only the one holding the
// turn waits there; the others answer, or wait for the turn. A thread keeps the turn
// while calls come one by one (as from a program with one thread), which keeps the
// supervisor on the caller's processor; it passes the turn on when more calls wait
// than it has taken, or before anything that may take long. A thread is started when
// the turn is passed on and none waits for it, up to a small bound: a program with
// one thread is answered by one.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sandbox {

class ServingThreads {
 public:
  explicit ServingThreads(unsigned maximum);
  ServingThreads(const ServingThreads&) = delete;
  ServingThreads& operator=(const ServingThreads&) = delete;

  // Starts the first thread; `serve` is what each thread runs, taking and passing on
  // the turn. Throws std::system_error when no thread can be started.
  void start(std::function<void()> serve);

  // Returns once the calling thread holds the turn.
  void takeTurn();
  // Lets another thread wait for the next call, if the calling thread holds the turn.
  void passTurnOn();

 private:
  const unsigned maximum_;
  std::function<void()> serve_;
  std::mutex mutex_;
  std::condition_variable free_;
  bool taken_ = false;
  unsigned idle_ = 0;  // threads waiting for the turn
  // Only ever joined by the supervisor's end, which does not wait for them.
  std::vector<std::jthread> threads_;
  static thread_local bool held_;
};

}  // namespace sandbox
