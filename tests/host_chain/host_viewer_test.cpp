// The host's live viewer (--window) on a display of the test's own (Xvfb): it shows
// the last frame read, upright and scaled to its window, with the rate and the state
// in its title; the whole show runs with it; and closing it stops the show as Ctrl-C
// does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/run.h"
#include "host/viewer.h"
#include "host_chain/private_home.h"
#include "support/environment_skip.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/x11_client.h"

namespace test {
namespace {

constexpr std::chrono::seconds kRunLimit{120};
constexpr std::chrono::seconds kWindowLimit{30};

using HostViewer = OnADisplay;

// A frame as the stream holds it: every pixel its own colour, rows padded, bottom
// row first when flipped.
struct StreamFrame {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelOrder;  // 1 B,G,R,A; 2 R,G,B,A
  bool flipY;
  std::uint8_t shade;
  std::vector<std::uint8_t> bytes;

  std::uint32_t stride() const { return width * 4 + 64; }

  // The colour the host must show at (x, y) of the upright image.
  Rgb colourAt(std::uint32_t x, std::uint32_t y) const {
    return {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), shade};
  }

  void fill() {
    bytes.assign(std::size_t{stride()} * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint8_t* row = bytes.data() + std::size_t{flipY ? height - 1 - y : y} * stride();
      for (std::uint32_t x = 0; x < width; ++x) {
        const Rgb c = colourAt(x, y);
        std::uint8_t* p = row + std::size_t{x} * 4;
        p[0] = pixelOrder == 1 ? c[2] : c[0];
        p[1] = c[1];
        p[2] = pixelOrder == 1 ? c[0] : c[2];
        p[3] = 255;
      }
    }
  }

  receiver::FrameImage image() const {
    return {bytes.data(), width, height, stride(), static_cast<platform::PixelOrder>(pixelOrder),
            flipY};
  }
};

TEST_F(HostViewer, ShowsTheLastFrameUprightAndScaledWithRateAndStateInItsTitle) {
  struct Case {
    StreamFrame frame;
    std::uint32_t factor;  // the window shows every factor-th pixel, from each block's centre
  };
  Case cases[] = {
      {{1024, 768, 1, true, 40, {}}, 2},
      {{300, 200, 2, false, 90, {}}, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.frame.width);
    host::Viewer viewer({c.frame.width, c.frame.height});
    StreamFrame earlier = c.frame;
    earlier.shade = 200;
    earlier.fill();
    c.frame.fill();
    viewer.show(earlier.image());
    viewer.show(c.frame.image());
    viewer.describe(59.5, "active");

    RgbImage expected{c.frame.width / c.factor, c.frame.height / c.factor, {}};
    for (std::uint32_t y = 0; y < expected.height; ++y) {
      for (std::uint32_t x = 0; x < expected.width; ++x) {
        expected.pixels.push_back(
            c.frame.colourAt(x * c.factor + c.factor / 2, y * c.factor + c.factor / 2));
      }
    }
    RgbImage shown;
    EXPECT_TRUE(eventually([&] {
      return differingPixels(shown = client().pixels(viewer.window()), expected) == 0;
    })) << differingPixels(shown, expected)
        << " pixels differ in a window of " << shown.width << "x" << shown.height;
    EXPECT_TRUE(eventually([&] {
      return client().text(viewer.window(), "_NET_WM_NAME") ==
             "palvenworks.palvendeck: 59.5 frames per second, active";
    })) << client().text(viewer.window(), "_NET_WM_NAME");
    EXPECT_FALSE(viewer.closed());
  }
}

TEST(HostViewerWithoutDisplay, IsRefused) {
  ::unsetenv("DISPLAY");
  EXPECT_THROW({ const host::Viewer viewer(x11view::Size{64, 64}); }, host::RunError);
}

// The whole show with the viewer, started as a host developer starts it.
class HostWithViewer : public OnADisplay {
 protected:
  HostWithViewer() : home_(scratch_.path()) {}

  ProgramRun runHost() {
    return home_.run(KOBAL_HOST_BINARY,
                     {"--window", "--output", scratch_.file("out"), "--seconds", "4", "--width",
                      "256", "--height", "256"},
                     kRunLimit);
  }

  // The viewer's window, once it shows something.
  xcb_window_t viewerWindow() {
    for (const xcb_window_t window : client().topLevelWindows()) {
      if (client().text(window, XCB_ATOM_WM_CLASS).starts_with("palvenworks.palvendeck")) {
        return window;
      }
    }
    return XCB_NONE;
  }

  TempDir scratch_;
  PrivateHome home_;
};

TEST_F(HostWithViewer, RunsTheShowAndClosesItsWindowAtTheEnd) {
  xcb_window_t window = XCB_NONE;
  ProgramRun run;
  std::thread host([&] { run = runHost(); });
  const bool appeared =
      eventually([&] { return (window = viewerWindow()) != XCB_NONE; }, kWindowLimit);
  host.join();
  if (!run.unavailable.empty()) KOBAL_ENVIRONMENT_SKIP(run.unavailable);
  EXPECT_TRUE(appeared) << run.output;
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_FALSE(client().exists(window));
}

TEST_F(HostWithViewer, ClosingTheWindowStopsTheShowAsCtrlCDoes) {
  xcb_window_t window = XCB_NONE;
  ProgramRun run;
  std::thread host([&] { run = runHost(); });
  if (eventually([&] { return (window = viewerWindow()) != XCB_NONE; }, kWindowLimit))
    client().askToClose(window);
  host.join();
  if (!run.unavailable.empty()) KOBAL_ENVIRONMENT_SKIP(run.unavailable);
  ASSERT_NE(window, XCB_NONE) << run.output;
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find(
                "palvenworks.palvendeck: error: the window was closed; the renderer was stopped"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(listNames(home_.dataFolder() + "/Renderer/Sessions").empty())
      << "the session directory is removed";
}

}  // namespace
}  // namespace test
