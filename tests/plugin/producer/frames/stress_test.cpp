// The scripts' thread changing presentations, stopping and reconfiguring sessions
// while the render thread and the GPU's threads run frames. Every Submission is
// accounted for, the plug-in drains, and no stream file is left.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "frame_fixture.h"
#include "kobal/frame_stream.h"
#include "support/eventually.h"

namespace test {
namespace {

// The engine's render thread: runs the render events it is handed, in order.
class RenderThread {
 public:
  explicit RenderThread(std::function<void(void*)> renderOne)
      : renderOne_(std::move(renderOne)), thread_([this] { run(); }) {}
  ~RenderThread() {
    {
      std::lock_guard guard(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void post(void* submission) {
    {
      std::lock_guard guard(mutex_);
      queue_.push_back(submission);
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      void* submission = queue_.front();
      queue_.pop_front();
      lock.unlock();
      renderOne_(submission);
      lock.lock();
    }
  }

  std::function<void(void*)> renderOne_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<void*> queue_;
  bool done_ = false;
  std::thread thread_;
};

bool waitUntilIdle(const PluginLibrary& plugin) {
  return eventually([&] { return plugin.isIdle(); });
}

TEST_P(EitherGpuFrameTest, ConcurrentSessionChangesAccountForEverySubmission) {
  constexpr int kRounds = 8;
  constexpr int kChangesPerRound = 12;
  constexpr int kFramesPerChange = 12;
  std::vector<std::unique_ptr<TempDir>> dirs;
  {
    RenderThread renderThread([this](void* submission) { render(submission, 1); });
    std::uint64_t sequence = 0;
    for (int round = 0; round < kRounds; ++round) {
      dirs.push_back(std::make_unique<TempDir>());
      ASSERT_TRUE(configure(*dirs.back(), texture_, "stress", "b"));
      MappedFile stream(streamPath(*dirs.back()));
      std::uint64_t created = 0;
      sequence = 0;
      for (int change = 0; change < kChangesPerRound; ++change) {
        const std::uint64_t generation = 1 + static_cast<std::uint64_t>(change % 3);
        const bool active = change % 4 != 3;
        plugin_.setPresentation(++sequence, generation, active ? 1 : 0);
        for (int frame = 0; frame < kFramesPerChange; ++frame) {
          if (void* submission = plugin_.createSubmission(sequence, generation)) {
            ++created;
            renderThread.post(submission);
          }
          if (frame == kFramesPerChange / 2 && change % 2 == 0) {
            // A change while frames of the old presentation are in flight.
            plugin_.setPresentation(++sequence, generation, 1);
          }
        }
      }
      if (round % 2 == 0) {
        // Drained before it ends, with a few frames under a steady presentation: its
        // final counters must add up.
        plugin_.setPresentation(++sequence, 1, 1);
        for (int frame = 0; frame < 3; ++frame) {
          ASSERT_TRUE(waitUntilIdle(plugin_));
          void* submission = plugin_.createSubmission(sequence, 1);
          ASSERT_NE(submission, nullptr);
          ++created;
          renderThread.post(submission);
        }
        ASSERT_TRUE(waitUntilIdle(plugin_));
        plugin_.setPresentation(++sequence, 1, 0);
        JsonFile status(dirs.back()->file("status.json"));
        const std::uint64_t completed = status.unsignedValue("completedFrames");
        EXPECT_EQ(completed + status.unsignedValue("droppedFrames"), created);
        EXPECT_EQ(kobal::stream::headerAt(stream.data())->frameSequence.load(), 2 * completed);
        EXPECT_GT(completed, 0u);
      }
      // Odd rounds end with frames in flight: by a stop, or by the next configuration.
      if (round % 4 == 1) plugin_.stop();
    }
    plugin_.stop();
    ASSERT_TRUE(waitUntilIdle(plugin_));
  }
  drain();
  EXPECT_TRUE(plugin_.isIdle());
  for (const auto& dir : dirs) EXPECT_TRUE(holdsNoStreamFile(*dir)) << dir->path();
}

}  // namespace
}  // namespace test
