// Window hiding on the desktop stand-in, which this test program provides by linking
// it. A thread of the test plays the engine's main thread: it drains the main queue.
// The stand-in refuses window work on any other thread and counts it, so hidden
// windows and no violation mean that the work ran on the main thread. A process has
// one main thread for its life, so each test needs a process of its own (as ctest
// runs them).
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "support/plugin_library.h"
#include "support/temp_dir.h"
#include "watch/host_process.h"

namespace kobal::test {
namespace {

using kobal::desktop::Window;

class MainThread {
 public:
  MainThread()
      : thread_([] {
          ASSERT_TRUE(KobalDesktopBecomeMainThread());
          KobalDesktopRunMainQueue();
        }) {}
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;
  ~MainThread() {
    KobalDesktopStopMainQueue();
    thread_.join();
  }

  // Runs `work` on the main thread, after everything queued before it, and waits.
  void run(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    KobalDesktopMainQueueAsync(&task, [](void* context) {
      (*static_cast<std::packaged_task<void()>*>(context))();
    });
    done.get();
  }

  Window createWindow() {
    Window window;
    run([&window] { window = Window::create(); });
    return window;
  }

 private:
  std::thread thread_;
};

TEST(HideWindow, ReturnsAtOnceAndHidesOnTheMainThreadLater) {
  const PluginLibrary& lib = plugin();
  MainThread main;
  const Window first = main.createWindow();
  const Window second = main.createWindow();
  ASSERT_TRUE(first && second);

  // Hold the main queue, so that the export has to return before anything changes.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  KobalDesktopMainQueueAsync(&opened, [](void* context) {
    static_cast<std::shared_future<void>*>(context)->wait();
  });
  lib.hideWindow();
  EXPECT_TRUE(first.isVisible());
  EXPECT_TRUE(second.isVisible());
  EXPECT_EQ(KobalDesktopActivationPolicy(), KOBAL_DESKTOP_POLICY_REGULAR);

  gate.set_value();
  main.run([] {});
  EXPECT_FALSE(first.isVisible());
  EXPECT_FALSE(second.isVisible());
  EXPECT_EQ(KobalDesktopActivationPolicy(), KOBAL_DESKTOP_POLICY_ACCESSORY);
  EXPECT_EQ(KobalDesktopMainThreadViolations(), 0u);

  const Window later = main.createWindow();
  main.run([] {});
  EXPECT_TRUE(later.isVisible()) << "a window made after the task ran stays";

  lib.hideWindow();
  main.run([] {});
  EXPECT_FALSE(later.isVisible()) << "each call queues the work again";
}

TEST(HideWindow, ManyThreadsThroughTheWatchExportsAtOnce) {
  const PluginLibrary& lib = plugin();
  TempDir dir;
  const std::string executable = dir.file("palvenworks.palvendeck");
  installHostExecutable(executable);
  HostProcess host(executable);
  MainThread main;

  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::atomic<int> refused{0};
  std::vector<Window> windows(kThreads);
  std::vector<std::thread> scripts;
  for (int t = 0; t < kThreads; ++t) {
    scripts.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        lib.hideWindow();
        if (!lib.watchParent(host.pid())) refused.fetch_add(1);
        if (!lib.parentAlive()) refused.fetch_add(1);
        if (round == kRounds / 2) windows[static_cast<std::size_t>(t)] = main.createWindow();
      }
    });
  }
  for (std::thread& thread : scripts) thread.join();

  lib.hideWindow();
  main.run([] {});
  EXPECT_EQ(refused.load(), 0);
  for (const Window& window : windows) EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(KobalDesktopActivationPolicy(), KOBAL_DESKTOP_POLICY_ACCESSORY);
  EXPECT_EQ(KobalDesktopMainThreadViolations(), 0u);
}

// What makes the tests above prove the thread: the stand-in refuses window work
// anywhere but on the main thread, and runs tasks in the order queued.
TEST(DesktopStandIn, RefusesWindowWorkOffTheMainThreadAndKeepsTaskOrder) {
  const KobalDesktopInterface* desktop = KobalDesktopGetInterface();
  MainThread main;
  const Window window = main.createWindow();

  EXPECT_EQ(KobalDesktopCreateWindow(), nullptr);
  EXPECT_EQ(desktop->setActivationPolicy(KOBAL_DESKTOP_POLICY_ACCESSORY), 0);
  EXPECT_EQ(desktop->copyWindows(), nullptr);
  desktop->orderOut(window.get(), nullptr);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(KobalDesktopActivationPolicy(), KOBAL_DESKTOP_POLICY_REGULAR);
  EXPECT_EQ(KobalDesktopMainThreadViolations(), 4u);

  std::vector<int> order;
  std::vector<std::thread> queuers;
  for (int t = 0; t < 3; ++t) {
    queuers.emplace_back([&order, t] {
      for (int i = 0; i < 50; ++i) {
        // Each task records its number; the context carries it.
        auto* entry = new std::pair<std::vector<int>*, int>(&order, t * 1000 + i);
        KobalDesktopMainQueueAsync(entry, [](void* context) {
          auto* item = static_cast<std::pair<std::vector<int>*, int>*>(context);
          item->first->push_back(item->second);
          delete item;
        });
      }
    });
  }
  for (std::thread& thread : queuers) thread.join();
  main.run([] {});
  ASSERT_EQ(order.size(), 150u);
  int last[3] = {-1, -1, -1};
  for (int value : order) {
    EXPECT_GT(value % 1000, last[value / 1000]) << "tasks of one thread run in order";
    last[value / 1000] = value % 1000;
  }
}

}  // namespace
}  // namespace kobal::test
