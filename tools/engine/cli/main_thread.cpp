/*
 * Opens the player's window if it can, then serves it the latest frames until told to stop.
 * Without a window the same loop only sleeps between checks, so the stop condition is polled
 * either way.
 */
#include "main_thread.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/log_file.h"
#include "engine/options.h"

namespace engine {
namespace {

// The longest the loop waits for a frame before it asks `shouldStop` again.
constexpr std::chrono::milliseconds kFrameWait{5};

x11view::WindowLook playerWindow(const Options& options) {
  return {"BrisaneAvatar", "UnityPlayer", "BrisaneAvatar", {options.width, options.height}};
}

}  // namespace

MainThread::MainThread(const Options& options) {
  std::string why;
  window_ = x11view::ShowWindow::open(playerWindow(options), why);
  if (window_) {
    logLine("player window " + std::to_string(window_->id()) + " on display " +
            std::getenv("DISPLAY"));
  } else {
    logLine("no player window (" + why + "); running headless");
  }
}

int MainThread::run(const std::function<bool()>& shouldStop) {
  while (!shouldStop()) {
    if (!window_) {
      std::this_thread::sleep_for(kFrameWait);
    } else if (!window_->serve(frames_, kFrameWait)) {
      logLine("the player window was closed or its display went; running headless");
      // Later passes take the sleeping branch. The pointer frames() gave out stays valid, since
      // frames_ is a member and outlives the window.
      window_.reset();
    }
  }
  return 0;
}

}  // namespace engine
