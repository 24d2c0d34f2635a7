// The live viewer (--window): a window on the display that shows the frames the host
// reads from the stream as they arrive, upright, scaled down to the window when they
// are larger, with frames per second and the renderer's state in its title. Opened
// by the host's thread, then used only by a thread of its own, so that drawing never
// holds up the reading.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "receiver/png.h"
#include "x11view/latest_image.h"
#include "x11view/show_window.h"

namespace host {

class Viewer {
 public:
  // Throws RunError when there is no display.
  explicit Viewer(x11view::Size frameSize);
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  ~Viewer();  // closes the window

  // Any thread; the frame is copied.
  void show(const receiver::FrameImage& frame);
  void describe(double framesPerSecond, const std::string& state);
  // True once the person has closed the window (or its display has gone).
  bool closed() const { return closed_.load(); }
  xcb_window_t window() const { return id_; }

 private:
  void run();

  std::unique_ptr<x11view::ShowWindow> window_;
  xcb_window_t id_;
  x11view::LatestImage latest_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace host
