#include "blocking_opens.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <system_error>

#include "failure.h"
#include "platform/unique_fd.h"

namespace sandbox {
namespace {

int interruption() { return SIGRTMIN; }

// Only there to end the waiting call with EINTR: no SA_RESTART.
void interrupted(int) {}

}  // namespace

BlockingOpens::BlockingOpens(const Listener& listener) : listener_(listener) {
  struct sigaction action {};
  action.sa_handler = interrupted;
  sigemptyset(&action.sa_mask);
  if (::sigaction(interruption(), &action, nullptr) != 0) {
    failWithErrno("cannot install the supervisor's interruption", errno);
  }
}

BlockingOpens::~BlockingOpens() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void BlockingOpens::blockInterruption() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interruption());
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool BlockingOpens::start(std::uint64_t id, std::function<int()> open, bool closeOnExec) {
  return run(id,
             [this, id, open = std::move(open), closeOnExec] { answer(id, open, closeOnExec); });
}

bool BlockingOpens::startStatus(std::uint64_t id, std::function<int()> work) {
  return run(id, [this, id, work = std::move(work)] { answerStatus(id, work); });
}

bool BlockingOpens::run(std::uint64_t id, std::function<void()> answer) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  if (unfinished() >= kMaxWaiting) {
    if (interruptAbandoned() >= kMaxWaiting) return false;
    // Those being ended go at once; a program that gives up its opens faster than
    // that waits for them a little.
    changed_.wait_for(lock, kGrace, [this] { return unfinished() < 2 * kMaxWaiting; });
    if (stopping_ || unfinished() >= 2 * kMaxWaiting) return false;
  }
  Waiting& waiting = waiting_.emplace_back(Waiting{id, false, false, {}});
  try {
    // Only while an open waits: most programs have none.
    if (!watching_) {
      // One that has ended needs nothing of the lock to finish.
      if (watcher_.joinable()) watcher_.join();
      watcher_ = std::thread([this] { watch(); });
      watching_ = true;
    }
    waiting.thread =
        std::thread([this, &waiting, answer = std::move(answer)] { wait(waiting, answer); });
  } catch (const std::system_error&) {
    waiting_.pop_back();
    return false;
  }
  changed_.notify_all();
  return true;
}

void BlockingOpens::wait(Waiting& waiting, const std::function<void()>& answer) {
  // A file made here gets the calling thread's umask, set around the open: a umask of
  // this thread's own.
  if (::unshare(CLONE_FS) == 0) {
    answer();
  } else {
    listener_.fail(waiting.id, errno);
  }
  {
    const std::lock_guard lock(mutex_);
    waiting.finished = true;
  }
  changed_.notify_all();
}

void BlockingOpens::answer(std::uint64_t id, const std::function<int()>& open, bool closeOnExec) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interruption());
  for (;;) {
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const platform::UniqueFd fd(open());
    const int error = errno;
    // Only the open is interrupted. Once the kernel has taken a descriptor handed
    // over, the call no longer counts as waiting, and handing it over interrupted
    // would leave the call answered with nothing.
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (fd) {
      listener_.hand(id, fd.get(), closeOnExec);
      return;
    }
    // Interrupted: because the call has gone, or while stopping; otherwise the
    // interruption was not meant for this open, which waits again.
    if (error == EINTR) {
      const std::lock_guard lock(mutex_);
      if (!stopping_ && listener_.stillWaiting(id)) continue;
      return;
    }
    listener_.fail(id, error);
    return;
  }
}

void BlockingOpens::answerStatus(std::uint64_t id, const std::function<int()>& work) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interruption());
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  const int error = work();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (error == 0) {
    listener_.succeed(id, 0);
  } else if (error != EINTR || listener_.stillWaiting(id)) {
    listener_.fail(id, error);
  }
}

std::size_t BlockingOpens::unfinished() const {
  std::size_t count = 0;
  for (const auto& waiting : waiting_) count += waiting.finished ? 0 : 1;
  return count;
}

std::size_t BlockingOpens::interruptAbandoned() {
  std::size_t live = 0;
  for (auto& waiting : waiting_) {
    if (waiting.finished) continue;
    if (!waiting.abandoned && !stopping_ && listener_.stillWaiting(waiting.id)) {
      ++live;
      continue;
    }
    waiting.abandoned = true;
    ::pthread_kill(waiting.thread.native_handle(), interruption());
  }
  return live;
}

void BlockingOpens::watch() {
  std::unique_lock lock(mutex_);
  for (;;) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->finished) {
        // It has answered and only returns: joined at once.
        std::thread done = std::move(it->thread);
        it = waiting_.erase(it);
        lock.unlock();
        done.join();
        lock.lock();
        continue;
      }
      ++it;
    }
    interruptAbandoned();
    if (waiting_.empty()) {
      watching_ = false;
      return;
    }
    changed_.wait_for(lock, kCheckEvery);
  }
}

}  // namespace sandbox
