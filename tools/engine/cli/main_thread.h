// The player's main thread: the process's first thread, which owns the player's
// window while the engine runs. When there is a display it opens one top-level
// window before the scripts start, and shows in it each frame the render thread
// draws; without a display the player runs headless. run() returns once `shouldStop`
// answers true, which it asks at least every few milliseconds.
#pragma once

#include <functional>
#include <memory>

#include "x11view/latest_image.h"
#include "x11view/show_window.h"

namespace engine {

struct Options;

class MainThread {
 public:
  explicit MainThread(const Options& options);

  // Where the render thread leaves each frame it draws; null when headless.
  x11view::LatestImage* frames() { return window_ ? &frames_ : nullptr; }

  // The main thread's contribution to the exit status: 0.
  int run(const std::function<bool()>& shouldStop);

 private:
  x11view::LatestImage frames_;
  std::unique_ptr<x11view::ShowWindow> window_;
};

}  // namespace engine
