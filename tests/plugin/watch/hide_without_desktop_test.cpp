// Window hiding in a process that has no desktop: no DISPLAY, or a display that no
// server answers. The export returns, changes nothing (not even DISPLAY), and the log
// says so once.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/plugin_library.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

// A local display number that no server has taken: neither its socket file nor its
// lock file exists.
std::string unusedDisplay() {
  for (int number = 7000;; ++number) {
    const std::string digits = std::to_string(number);
    const std::filesystem::path socket = std::filesystem::path("/tmp/.X11-unix") / ("X" + digits);
    const std::filesystem::path lock = std::filesystem::path("/tmp") / (".X" + digits + "-lock");
    if (!std::filesystem::exists(socket) && !std::filesystem::exists(lock)) return ":" + digits;
  }
}

struct NoDesktop {
  const char* name;
  bool setDisplay;
};

void PrintTo(const NoDesktop& place, std::ostream* out) { *out << place.name; }

class HideWindowWithoutDesktop : public ::testing::TestWithParam<NoDesktop> {};

TEST_P(HideWindowWithoutDesktop, ReturnsAndSaysSoOnceInTheLog) {
  std::string expected;
  std::string display = "<not set>";
  if (GetParam().setDisplay) {
    display = unusedDisplay();
    ::setenv("DISPLAY", display.c_str(), 1);
    expected = "KobalFrames: no desktop (the display " + display +
               " cannot be reached); window hiding does nothing\n";
  } else {
    ::unsetenv("DISPLAY");
    expected = "KobalFrames: no desktop (DISPLAY is not set); window hiding does nothing\n";
  }
  const PluginLibrary& lib = plugin();
  std::string log;
  {
    const StderrCapture capture;
    lib.hideWindow();
    lib.hideWindow();
    lib.unload();  // runs what is queued
    lib.hideWindow();
    lib.unload();
    log = capture.text();
  }
  EXPECT_EQ(log, expected);
  // The process's environment is as the test left it.
  const char* after = std::getenv("DISPLAY");
  EXPECT_EQ(after != nullptr ? std::string(after) : "<not set>", display);
}

INSTANTIATE_TEST_SUITE_P(Cases, HideWindowWithoutDesktop,
                         ::testing::Values(NoDesktop{"NoDisplayVariable", false},
                                           NoDesktop{"NoServerOnTheDisplay", true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace test
