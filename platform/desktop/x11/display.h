// A connection to the display that DISPLAY names.
//
// libxcb reaches a local display through the abstract socket name first and gives up
// when that is refused rather than absent, which is what a sandbox that scopes
// abstract names to itself answers. So when libxcb cannot connect to a local display
// (":N" or "unix:N"), the connection is made once more through the socket file
// /tmp/.X11-unix/XN, with the cookie that the authority file XAUTHORITY names holds
// for it (inside the sandbox, the untrusted one the runner handed over), or without
// one.
#pragma once

#include <optional>
#include <string>

#include "xcb_handles.h"

namespace platform::x11 {

struct Display {
  Connection connection;
  xcb_screen_t* screen;  // the screen that DISPLAY names; owned by the connection
};

// Absent, with the reason in `why`, when DISPLAY is not set or the display cannot be
// reached.
std::optional<Display> connectDisplay(std::string& why);

}  // namespace platform::x11
