// A thread's group as the supervisor finds it: a leader by itself, another thread by
// its status and then by its entry among the group's tasks, and a thread that has
// exited in no group of this process, however often it was asked for before.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "confined_thread.h"

namespace {

using sandbox::confined_thread::threadGroupOf;

TEST(ThreadGroup, OfALeaderALiveThreadAndAnExitedOne) {
  EXPECT_EQ(threadGroupOf(::getpid()), ::getpid());

  std::mutex mutex;
  std::condition_variable changed;
  pid_t tid = 0;
  bool done = false;
  std::thread thread([&] {
    std::unique_lock lock(mutex);
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tid != 0; });
  }
  EXPECT_EQ(threadGroupOf(tid), ::getpid());
  EXPECT_EQ(threadGroupOf(tid), ::getpid()) << "asked again";
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  thread.join();
  // The kernel lets go of the thread's entry a little after its exit wakes the join.
  const std::string entry = "/proc/self/task/" + std::to_string(tid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat status {};
  while (::stat(entry.c_str(), &status) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(::stat(entry.c_str(), &status), 0) << "the thread's entry stayed";
  EXPECT_NE(threadGroupOf(tid), std::optional<pid_t>(::getpid()));
}

}  // namespace
