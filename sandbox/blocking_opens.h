// Opens that wait for something the program does (a FIFO's other end, a lease it
// holds given up) or for a device: each waits on a thread of its own, off the threads that answer
// every other call. They are bounded in number, and one whose call has gone (the thread was
// interrupted, or ended) is interrupted in turn, so that its thread ends with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "listener.h"

namespace sandbox {

class BlockingOpens {
 public:
  // More opens than this waiting at once are refused rather than given threads.
  // Threads of opens whose calls have gone, which are being ended, count apart, up to
  // as many again.
  static constexpr std::size_t kMaxWaiting = 64;
  // How often a waiting open's call is seen to be still there: the kernel tells the
  // supervisor nothing when a thread gives up its call.
  static constexpr std::chrono::milliseconds kCheckEvery{10};
  // How long an open waits for threads being ended when there are that many.
  static constexpr std::chrono::milliseconds kGrace{200};

  // Installs the handler of the signal that interrupts a waiting open. Every thread
  // but the waiting ones should block it (blockInterruption).
  explicit BlockingOpens(const Listener& listener);
  BlockingOpens(const BlockingOpens&) = delete;
  BlockingOpens& operator=(const BlockingOpens&) = delete;
  ~BlockingOpens();  // interrupts every waiting open and waits for its thread

  // The calling thread, and those it starts, are not interrupted.
  static void blockInterruption();

  // Runs `open` (a descriptor, or -1 with errno) on a thread of its own and answers
  // call `id` with what it gives. False, and nothing started, when kMaxWaiting opens
  // wait already (or as many again are still being ended) or no thread can be started.
  bool start(std::uint64_t id, std::function<int()> open, bool closeOnExec);
  // The same for a call that answers with a status, not a descriptor (a connect that
  // waits for room in a listening socket's queue): `work` gives 0, or an errno. One
  // interrupted while its call still waits answers EINTR, as the call itself would.
  bool startStatus(std::uint64_t id, std::function<int()> work);

 private:
  struct Waiting {
    std::uint64_t id;
    bool finished = false;
    bool abandoned = false;  // its call has gone: it is being interrupted
    std::thread thread;
  };

  bool run(std::uint64_t id, std::function<void()> answer);
  void wait(Waiting& waiting, const std::function<void()>& answer);
  void answer(std::uint64_t id, const std::function<int()>& open, bool closeOnExec);
  void answerStatus(std::uint64_t id, const std::function<int()>& work);
  void watch();
  // With the lock held: interrupts every open whose call has gone (or all, when
  // stopping), again at every check until it ends, as a signal that comes just
  // before the open begins is lost. How many still wait for their calls.
  std::size_t interruptAbandoned();
  // With the lock held: threads that have not answered yet.
  std::size_t unfinished() const;

  const Listener& listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Waiting> waiting_;
  bool stopping_ = false;
  bool watching_ = false;  // the watcher runs: until no open waits
  std::thread watcher_;
};

}  // namespace sandbox
