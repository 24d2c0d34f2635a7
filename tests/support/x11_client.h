// The test's own client of a display: what the server says about windows, their
// properties and their pixels, and the requests a window manager would make.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb.h"
#include "x11view/image_view.h"
#include "xcb_handles.h"

namespace test {

using Rgb = std::array<std::uint8_t, 3>;

// What a window shows or should show: rows top first.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * width + x];
  }
};

// The frame's pixels as an image, upright.
RgbImage rgbOf(const x11view::ImageView& frame);
// Pixels that differ, 0 when the images are equal; sizes that differ count all.
std::size_t differingPixels(const RgbImage& a, const RgbImage& b);

class TestClient {
 public:
  // Connects to `display` (":N"); throws when it cannot.
  explicit TestClient(const std::string& display);

  xcb_connection_t* connection() const { return connection_.get(); }
  xcb_window_t root() const { return root_; }

  std::vector<xcb_window_t> topLevelWindows() const;
  // Top-level windows whose _NET_WM_PID is `pid`.
  std::vector<xcb_window_t> windowsOf(pid_t pid) const;
  bool exists(xcb_window_t window) const;
  bool mapped(xcb_window_t window) const;
  // The names of the atoms in _NET_WM_STATE.
  std::vector<std::string> states(xcb_window_t window) const;
  std::string text(xcb_window_t window, xcb_atom_t property) const;
  std::string text(xcb_window_t window, const char* property) const;
  std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* property) const;
  // What the server shows in the window, read back with GetImage.
  RgbImage pixels(xcb_window_t window) const;

  // A top-level window of this process, mapped, with _NET_WM_PID and the given
  // WM_CLIENT_MACHINE.
  xcb_window_t createWindow(const std::string& machine);
  // Sends WM_DELETE_WINDOW, as a window manager does when the person closes it.
  void askToClose(xcb_window_t window) const;
  // Selects SubstructureNotify on the root window; from then on sawSyntheticUnmap can
  // answer.
  void watchRoot() const;
  // Whether a synthetic UnmapNotify for `window` reached the root window, among the
  // events received so far.
  bool sawSyntheticUnmap(xcb_window_t window);

 private:
  xcb_atom_t atom(const char* name) const;

  platform::x11::Connection connection_;
  xcb_window_t root_ = XCB_NONE;
  std::vector<xcb_window_t> syntheticUnmaps_;
};

// A test on a display of its own: Xvfb started, DISPLAY naming it (for this process
// and the children it starts), and the test's client of it. Skips, with the reason,
// where Xvfb is not installed.
class OnADisplay : public ::testing::Test {
 protected:
  void SetUp() override;

  const std::string& display() const { return xvfb_->name(); }
  TestClient& client() { return *client_; }

 private:
  std::unique_ptr<Xvfb> xvfb_;
  std::optional<TestClient> client_;
};

}  // namespace test
