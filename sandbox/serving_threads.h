// The supervisor's threads that wait for calls and answer them. Each takes its calls
// from the kernel itself. The kernel wakes every thread waiting there whenever a call
// comes, so while calls come one at a time only one thread waits: it answers the call
// itself, on the caller's processor, and waits again. When it finds more calls
// waiting behind the one it took, it wakes an idle thread (or starts one, up to a
// small bound) to take the next, and while calls crowd in every thread that has
// answered waits in the kernel again; once a thread finds none waiting, the others
// fall idle as they finish. A program with one thread, which can have only one call
// at a time, is answered by one thread without looking for others.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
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

  // From an answer that may take long: another thread waits for the next call if
  // none does.
  void passTurnOn();

 private:
  [[noreturn]] void serveCalls();
  // Wakes an idle thread, or starts one when none is idle and the bound allows; with
  // the lock held.
  void callAnother();

  const Listener& listener_;
  const unsigned maximum_;
  std::function<void(const Call&)> answer_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  unsigned receivers_ = 0;  // threads waiting for a call in the kernel, or on their way
  unsigned idle_ = 0;
  // The last call looked at had others waiting behind it; written with the lock held.
  std::atomic<bool> crowded_ = false;
  // The thread that made the last call taken: a call from another may have company.
  std::atomic<pid_t> lastCaller_ = 0;
  // Never joined: the supervisor ends with _exit. The serving thread that started
  // them is counted apart.
  std::vector<std::jthread> threads_;
};

}  // namespace sandbox
