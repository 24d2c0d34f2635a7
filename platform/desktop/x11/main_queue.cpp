// The main queue of the Linux build: a serial queue of the plug-in's own, whose one
// thread runs the tasks in the order queued and owns the connection to the display.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "display_session.h"
#include "platform/desktop.h"

namespace platform::desktop {
namespace {

class SerialQueue {
 public:
  SerialQueue() = default;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  // A module unloaded without finishMainQueue, or a process that exits, still ends
  // the thread before the code it runs goes.
  ~SerialQueue() { finish(); }

  void async(Task task, void* context) {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      if (!running_) {
        // An earlier thread has nothing left to do but return.
        if (thread_.joinable()) thread_.join();
        thread_ = std::thread([this] { run(); });
        running_ = true;
      }
      tasks_.push_back({task, context});
    }
    queued_.notify_one();
  }

  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    finishing_ = true;
    queued_.notify_one();
    ended_.wait(lock, [this] { return !running_; });
    if (thread_.joinable()) thread_.join();
    finishing_ = false;
  }

 private:
  struct Entry {
    Task task;
    void* context;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return finishing_ || !tasks_.empty(); });
      if (!tasks_.empty()) {
        const Entry entry = tasks_.front();
        tasks_.pop_front();
        lock.unlock();
        entry.task(entry.context);
        lock.lock();
        continue;
      }
      lock.unlock();
      x11::closeDisplaySession();
      lock.lock();
      // A task queued while the connection closed keeps the thread.
      if (tasks_.empty()) break;
    }
    running_ = false;
    ended_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable ended_;
  std::deque<Entry> tasks_;
  bool running_ = false;
  bool finishing_ = false;
  std::thread thread_;
};

SerialQueue& queue() {
  static SerialQueue instance;
  return instance;
}

}  // namespace

bool runOnMainQueue(Task task, void* context) {
  try {
    queue().async(task, context);
    return true;
  } catch (...) {  // no thread or no memory for the task
    return false;
  }
}

void finishMainQueue() { queue().finish(); }

}  // namespace platform::desktop
