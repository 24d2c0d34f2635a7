// The main queue's connection to the display, with the names it uses. Only the queue's
// thread touches it: tasks reach it through displaySession(), and the thread drops it
// when the queue ends.
#pragma once

#include <string>

#include "display.h"

namespace platform::x11 {

struct DisplaySession {
  Display display;
  std::string machine;
  xcb_atom_t pid;            // _NET_WM_PID
  xcb_atom_t clientMachine;  // WM_CLIENT_MACHINE
  xcb_atom_t state;          // _NET_WM_STATE
  xcb_atom_t skipTaskbar;    // _NET_WM_STATE_SKIP_TASKBAR
  xcb_atom_t skipPager;      // _NET_WM_STATE_SKIP_PAGER

  xcb_connection_t* connection() const { return display.connection.get(); }
  xcb_window_t root() const { return display.screen->root; }
};

// The session, connecting first when there is none or the last one broke; null when
// the process has no desktop (said once in the log).
DisplaySession* displaySession();
void closeDisplaySession();

}  // namespace platform::x11
