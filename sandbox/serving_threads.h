// The supervisor's threads that wait for calls and answer them. The kernel wakes
// every thread waiting for a call whenever one comes, so only the one holding the
// turn waits there. It answers a call itself when no other call waits (as with a
// program of one thread), which keeps the supervisor on the caller's processor;
// when others wait, it hands the call to another thread and takes the next. Threads
// are started as calls crowd in, up to a small bound: a program with one thread is
// answered by one, the thread that starts serving, so that the program's first call
// does not wait for a new thread to be scheduled.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "listener.h"

namespace sandbox {

class ServingThreads {
 public:
  ServingThreads(const Listener& listener, unsigned maximum);
  ServingThreads(const ServingThreads&) = delete;
  ServingThreads& operator=(const ServingThreads&) = delete;

  // Answers calls with `answer` on the calling thread, and on those started as calls
  // crowd in. The supervisor ends once the last confined process has gone, or when
  // the listener fails (the program's calls then fail with ENOSYS).
  [[noreturn]] void serve(std::function<void(const Call&)> answer);

  // From an answer that may take long: another thread waits for the next call, if
  // the calling thread held the turn.
  void passTurnOn();

 private:
  [[noreturn]] void serveCalls();
  // Starts a thread when none is idle and the bound allows; with the lock held.
  void growIfNeeded();

  const Listener& listener_;
  const unsigned maximum_;
  std::function<void(const Call&)> answer_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Call> handed_;
  bool taken_ = false;
  unsigned idle_ = 0;  // threads waiting for a call handed to them or for the turn
  // Never joined: the supervisor ends with _exit. The serving thread that started
  // them is counted apart.
  std::vector<std::jthread> threads_;
  static thread_local bool held_;
};

}  // namespace sandbox
