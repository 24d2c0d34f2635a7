/*
 * A one-slot mailbox: posting overwrites what is pending under the mutex and wakes the taker,
 * which empties the slot. Image and title are pending independently, so an update may carry either
 * or both.
 */
#include "x11view/latest_image.h"

#include <cstring>
#include <utility>

namespace x11view {

void LatestImage::post(const ImageView& image) {
  const std::size_t rowBytes = std::size_t{image.width} * 4;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    bytes_.resize(rowBytes * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      std::memcpy(bytes_.data() + y * rowBytes, image.bytes + std::size_t{y} * image.stride,
                  rowBytes);
    }
    image_ = image;
    // The copy drops any padding between rows but keeps their order, so `bottomUp` still holds.
    image_.stride = static_cast<std::uint32_t>(rowBytes);
    imageNew_ = true;
  }
  changed_.notify_one();
}

void LatestImage::setTitle(std::string title) {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    title_ = std::move(title);
  }
  changed_.notify_one();
}

std::optional<LatestImage::Update> LatestImage::take(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, wait, [this] { return imageNew_ || title_.has_value(); })) {
    return std::nullopt;
  }
  Update update;
  if (imageNew_) {
    update.bytes.emplace();
    update.bytes->swap(bytes_);
    update.image = image_;
    // `image_.bytes` is still the poster's pointer, which may be stale by now. The new one
    // survives a move of the update, since a moved vector keeps its buffer, but in a copy it would
    // refer to the original's.
    update.image.bytes = update.bytes->data();
    imageNew_ = false;
  }
  update.title = std::exchange(title_, std::nullopt);
  return update;
}

}  // namespace x11view
