// The newest frame and title for a window, handed from the thread that makes them to
// the thread that owns the window. Only the newest counts: one posted before the
// window took the last is replaced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "x11view/image_view.h"

namespace x11view {

class LatestImage {
 public:
  // Any thread; copies the image.
  void post(const ImageView& image);
  void setTitle(std::string title);

  struct Update {
    std::optional<std::vector<std::uint8_t>> bytes;  // packed rows of the image below
    ImageView image{};                               // `bytes` refers to `bytes` above
    std::optional<std::string> title;
  };
  // Waits up to `wait` for an image or a title newer than the last taken.
  std::optional<Update> take(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> bytes_;
  ImageView image_{};
  bool imageNew_ = false;
  std::optional<std::string> title_;
};

}  // namespace x11view
