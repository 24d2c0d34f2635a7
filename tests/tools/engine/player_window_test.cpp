// The player's window on a display of the test's own (Xvfb, no window manager): one
// top-level window with the player's title, class, machine and process id, showing
// each frame it draws upright and scaled down to the window when the texture is
// larger; withdrawn, but alive, once the scripts hide the windows; and no window at
// all without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "player_fixture.h"
#include "player_process.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "support/x11_client.h"

namespace test {
namespace {

// `windowSide` must divide `textureSide`, since scaledTo() works with a whole factor.
struct WindowCase {
  const char* name;
  std::uint32_t textureSide;
  std::uint32_t windowSide;
  bool flip;
};

// GoogleTest finds this by argument-dependent lookup; without it, a parameter is printed as raw
// bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// What the window must show: each window pixel is the frame's pixel under its centre.
RgbImage scaledTo(const RgbImage& frame, std::uint32_t side) {
  // The frame is taken to be square, with one factor for both axes. From 1024 to 512 the factor is
  // 2: window pixel 0 takes frame pixel 1, and pixel 511 takes 1023. With a factor of 1 each pixel
  // maps to itself.
  const std::uint32_t factor = frame.width / side;
  RgbImage shown{side, side, {}};
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      shown.pixels.push_back(frame.at(x * factor + factor / 2, y * factor + factor / 2));
    }
  }
  return shown;
}

class PlayerWindow : public OnADisplay, public ::testing::WithParamInterface<WindowCase> {};
using PlayerWindowHidden = OnADisplay;

TEST_P(PlayerWindow, ShowsWhatThePlayerDrawsUprightAndFitted) {
  const WindowCase& c = GetParam();
  const std::string side = std::to_string(c.textureSide);
  std::vector<std::string> options{"--width", side, "--height", side, "--fps", "20"};
  if (c.flip) options.push_back("--flip");
  TempDir session;
  TempDir logs;
  PlayerProcess player(sessionArguments(session.path(), options), logs.file("out.txt"));
  const Control control;
  ASSERT_TRUE(player.send(control.json()));

  // The variable hides the fixture's method of the same name, hence `this->`.
  TestClient& client = this->client();
  std::vector<xcb_window_t> windows;
  // A window exists before it is mapped, so both are waited for. The list lives outside the lambda
  // to keep the last poll's result for the checks below.
  ASSERT_TRUE(eventually([&] {
    windows = client.windowsOf(player.pid());
    return !windows.empty() && client.mapped(windows.front());
  })) << readFile(logs.file("out.txt"));
  ASSERT_EQ(windows.size(), 1u);
  const xcb_window_t window = windows.front();
  EXPECT_EQ(client.text(window, XCB_ATOM_WM_NAME), "BrisaneAvatar");
  EXPECT_EQ(client.text(window, "_NET_WM_NAME"), "BrisaneAvatar");
  // The property holds two strings with a NUL between them. The explicit length keeps the
  // constructor from stopping at that NUL: 11 + 1 + 13 = 25, without the literal's final NUL.
  EXPECT_EQ(client.text(window, XCB_ATOM_WM_CLASS), std::string("UnityPlayer\0BrisaneAvatar", 25));
  EXPECT_EQ(client.text(window, XCB_ATOM_WM_CLIENT_MACHINE), platform::x11::machineName());

  // The avatar upright, as a reader shows it, whichever way the texture holds its rows.
  const std::vector<std::uint8_t> upright =
      expectedSlot(control.state(), c.textureSide, c.textureSide, 81);
  // A stride of side * 4 assumes rows without padding, which holds for these sides but not for
  // every width: a slot 80 pixels wide has a stride of 512, not 320.
  const RgbImage expected = scaledTo(rgbOf({upright.data(), c.textureSide, c.textureSide,
                                            c.textureSide * 4, platform::PixelOrder::bgra, false}),
                                     c.windowSide);
  RgbImage shown;
  // The window can be mapped before the frame for this control message is drawn, so the image is
  // polled until no pixel differs. An exact match is possible because Control reduces motion by
  // default, which leaves the frame to depend on the state only. `shown` keeps the last image for
  // the message.
  EXPECT_TRUE(
      eventually([&] { return differingPixels(shown = client.pixels(window), expected) == 0; }))
      << differingPixels(shown, expected) << " pixels differ in a window of " << shown.width << "x"
      << shown.height;

  player.closeInput();
  EXPECT_EQ(player.wait(), 0) << readFile(logs.file("out.txt"));
  // Checked only after wait(): the X server destroys a client's windows when its connection
  // closes, which the end of the process brings about.
  EXPECT_FALSE(client.exists(window)) << "the player's window goes with it";
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerWindow,
                         ::testing::Values(WindowCase{"AsLargeAsTheTexture", 256, 256, false},
                                           WindowCase{"FlippedTexture", 256, 256, true},
                                           WindowCase{"LargerTextureScaledDown", 1024, 512, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PlayerWindowHidden, IsWithdrawnAndMarkedButAlive) {
  TempDir session;
  TempDir logs;
  PlayerProcess player(sessionArguments(session.path(), {"--hide-windows"}), logs.file("out.txt"));
  TestClient& client = this->client();
  std::vector<xcb_window_t> windows;
  // The state marks are waited for along with the window, since a poll may catch the window before
  // both are set.
  ASSERT_TRUE(eventually([&] {
    windows = client.windowsOf(player.pid());
    return windows.size() == 1 && !client.mapped(windows.front()) &&
           client.states(windows.front()).size() == 2;
  })) << readFile(logs.file("out.txt"));
  EXPECT_EQ(client.states(windows.front()),
            (std::vector<std::string>{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}));
  // A frame has to be drawn before the checks below mean anything: drawing could map the window
  // again, and "active" shows that the player has got past its start.
  ASSERT_TRUE(player.send(Control{}.json()));
  ASSERT_TRUE(eventually([&] {
    const auto status = readStatus(session.path());
    return status && status->state == "active";
  }));
  EXPECT_TRUE(client.exists(windows.front()));
  EXPECT_FALSE(client.mapped(windows.front())) << "drawing does not show it again";
  player.closeInput();
  EXPECT_EQ(player.wait(), 0) << readFile(logs.file("out.txt"));
}

// A plain TEST, without the fixture that brings a display. The player inherits this process's
// environment, so DISPLAY is removed here before it starts, and it stays removed for the rest of
// this process.
TEST(PlayerWindowHeadless, WithoutADisplayThePlayerRunsAsBefore) {
  ::unsetenv("DISPLAY");
  TempDir session;
  TempDir logs;
  PlayerProcess player(sessionArguments(session.path(), {"--hide-windows"}), logs.file("out.txt"));
  ASSERT_TRUE(player.send(Control{}.json()));
  ASSERT_TRUE(eventually([&] {
    // There may be no report yet on the first polls, so the optional is tested before its state is
    // read.
    const auto status = readStatus(session.path());
    return status && status->state == "active";
  }));
  player.closeInput();
  EXPECT_EQ(player.wait(), 0);
  const std::string log = readFile(logs.file("out.txt"));
  // Two separate lines are expected: one for the window that the player would open itself, and one
  // for the hiding that --hide-windows asks for. Neither may keep the session from becoming active
  // or from ending with 0.
  EXPECT_NE(log.find("no player window (DISPLAY is not set); running headless"), std::string::npos)
      << log;
  EXPECT_NE(log.find("KobalFrames: no desktop (DISPLAY is not set); window hiding does nothing"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace test
