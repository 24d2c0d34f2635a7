/*
 * Shows frames in a window served by a thread of its own. Callers hand frames and titles over
 * through latest_, and the loop in run() ends when serve() returns false or the destructor sets
 * stopping_.
 */
#include "host/viewer.h"

#include <chrono>
#include <cstdio>

#include "host/run.h"
#include "kobal/identifiers.h"

namespace host {
namespace {

constexpr std::chrono::milliseconds kFrameWait{10};
// The window is named as the host application it stands in for.
constexpr const char* kTitle = kobal::kHostBundleIdentifier;

}  // namespace

Viewer::Viewer(x11view::Size frameSize) {
  std::string why;
  window_ = x11view::ShowWindow::open({kTitle, kTitle, "PalvenDeck", frameSize}, why);
  if (!window_) throw RunError("--window needs a display: " + why);
  id_ = window_->id();
  // Started last, because run() uses window_ at once.
  thread_ = std::thread([this] { run(); });
}

Viewer::~Viewer() {
  // Set before join(), which would otherwise wait for as long as the window stays open.
  stopping_.store(true);
  thread_.join();
}

void Viewer::show(const receiver::FrameImage& frame) { latest_.post(frame); }

void Viewer::describe(double framesPerSecond, const std::string& state) {
  // snprintf cuts a longer title to 159 bytes.
  char title[160];
  std::snprintf(title, sizeof title, "%s: %.1f frames per second, %s", kTitle, framesPerSecond,
                state.c_str());
  latest_.setTitle(title);
}

void Viewer::run() {
  while (!stopping_.load()) {
    if (!window_->serve(latest_, kFrameWait)) {
      closed_.store(true);
      return;
    }
  }
}

}  // namespace host
