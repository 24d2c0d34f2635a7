// The real chain on a display of the test's own (Xvfb): from inside the sandbox
// runner the engine player opens its window and shows the avatar in it, and the
// plug-in hides it when the scripts ask.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "confined_folders.h"
#include "receiver/error.h"
#include "receiver/follow.h"
#include "receiver/frame_reader.h"
#include "receiver/stream.h"
#include "renderer_chain/chain_home.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "support/x11_client.h"

namespace test {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);

const std::string kLauncher = std::string(KOBAL_BUNDLE_DIR) + "/Contents/MacOS/renderer-launcher";

// Runs one launcher per test against a display. launch() starts it, windowOf() polls the display
// for its window, and the test then closes the input and expects exit status 0.
class ChainOnADisplay : public OnADisplay {
 protected:
  ChainOnADisplay() : home_(scratch_.path()) {}

  void SetUp() override {
    SKIP_UNLESS_KERNEL_CONFINES();
    OnADisplay::SetUp();
  }

  std::unique_ptr<HomeProcess> launch(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--session-dir", session_, "--session-id", "chain",
                                       "--build-id",    "chain",  "--width",      "256",
                                       "--height",      "256"};
    // The test's own options follow the shared ones, so both tests render at 256 by 256 and differ
    // only in what they add.
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto process = std::make_unique<HomeProcess>(home_, kLauncher, arguments, scratch_.file("out"));
    // No program runs in this case. The reason is kept for the test body, which must look at
    // skipReason_ before it uses the process.
    if (!process->unavailable().empty()) skipReason_ = process->unavailable();
    return process;
  }

  std::string playerLog() const { return readFile(home_.logsFolder() + "/Player.log"); }

  // The player's one window, once it is there and `ready` holds for it.
  template <typename Ready>
  xcb_window_t windowOf(HomeProcess& renderer, Ready ready) {
    xcb_window_t found = XCB_NONE;
    waitFor(renderer, [&] {
      const std::vector<xcb_window_t> windows = client().windowsOf(renderer.pid());
      // The size is checked first, so front() is not called on an empty list. Each poll sets the
      // result anew, so a window that matched nothing, or one of two, leaves XCB_NONE.
      found = windows.size() == 1 && ready(windows.front()) ? windows.front() : XCB_NONE;
      return found != XCB_NONE;
    });
    // The result of waitFor is not needed: if the renderer exits or the limit passes, the last
    // poll has left XCB_NONE here.
    return found;
  }

  // Declaration order matters: the home is made in the scratch folder, and session_ is a folder
  // made in that home.
  TempDir scratch_;
  ChainHome home_;
  const std::string session_ = home_.makeFolder(home_.dataFolder() + "/Renderer/Sessions/display");
  std::string skipReason_;
};

// Whether the window shows the newest frame of the stream (a still avatar, so every
// frame is the same).
bool showsTheStreamsFrame(const TestClient& client, xcb_window_t window,
                          const std::string& session) {
  try {
    // Opening throws ReaderError while no readable stream exists yet. That counts as "not shown",
    // so the caller's polling simply tries again.
    const receiver::Stream stream = receiver::Stream::open(session);
    receiver::FrameReader frames(stream);
    receiver::Frame frame;
    if (frames.readNewest(frame) != receiver::ReadResult::frame) return false;
    // Not one pixel may differ. The frame and the window are read at different moments, so this
    // holds only for a still avatar.
    return differingPixels(client.pixels(window), rgbOf(receiver::imageOf(stream, frame))) == 0;
  } catch (const receiver::ReaderError&) {
    return false;
  }
}

TEST_F(ChainOnADisplay, InsideTheRunnerThePlayerShowsItsWindow) {
  const auto renderer = launch({"--fps", "30"});
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  ASSERT_TRUE(renderer->send(activateMessage(true)));
  const xcb_window_t window = windowOf(*renderer, [&](xcb_window_t candidate) {
    return client().mapped(candidate) && showsTheStreamsFrame(client(), candidate, session_);
  });
  EXPECT_NE(window, XCB_NONE) << playerLog();
  renderer->closeInput();
  EXPECT_EQ(renderer->wait(kLimit), 0) << playerLog();
}

TEST_F(ChainOnADisplay, InsideTheRunnerThePlugInHidesThePlayersWindow) {
  const auto renderer = launch({"--fps", "30", "--hide-windows"});
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  const xcb_window_t window = windowOf(*renderer, [&](xcb_window_t candidate) {
    // A window not yet mapped is unmapped too, so the two states are also awaited as a sign that
    // the hiding was done.
    return !client().mapped(candidate) && client().states(candidate).size() == 2;
  });
  ASSERT_NE(window, XCB_NONE) << playerLog();
  EXPECT_EQ(client().states(window),
            (std::vector<std::string>{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}));
  EXPECT_EQ(playerLog().find("no desktop"), std::string::npos) << playerLog();
  renderer->closeInput();
  EXPECT_EQ(renderer->wait(kLimit), 0) << playerLog();
}

}  // namespace
}  // namespace test
