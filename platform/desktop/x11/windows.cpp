// The application's windows on X11, and what hiding does to them.
//
// The application's windows are the top-level windows whose _NET_WM_PID is this
// process and whose WM_CLIENT_MACHINE is this machine: the children of the root
// window, or, under a window manager that puts them in frames, the first windows
// below a child of the root that carry _NET_WM_PID. The accessory policy (no taskbar
// entry, no pager entry) is _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER,
// written to the property, which holds without a window manager, and asked of a
// window manager as EWMH says. Ordering a window out withdraws it as ICCCM says:
// unmap, then the synthetic UnmapNotify to the root window, which a window manager
// takes as the request to withdraw even when it had not reparented the window.
// Nothing is closed or destroyed.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "display_session.h"
#include "platform/desktop.h"
#include "platform/log.h"

namespace platform::x11 {
namespace {

// How far below a child of the root a window manager's frames may hold the client.
constexpr int kFrameDepth = 2;
constexpr std::uint32_t kNetWmStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;
constexpr std::uint32_t kToRootWindowManager =
    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

std::optional<DisplaySession> session;  // the queue's thread only

void logNoDesktopOnce(const std::string& why) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  logLine("KobalFrames: no desktop (" + why + "); window hiding does nothing");
}

std::optional<DisplaySession> connect() {
  std::string why;
  std::optional<Display> display = connectDisplay(why);
  if (!display) {
    logNoDesktopOnce(why);
    return std::nullopt;
  }
  xcb_connection_t* c = display->connection.get();
  DisplaySession made{std::move(*display),
                      machineName(),
                      internAtom(c, "_NET_WM_PID"),
                      XCB_ATOM_WM_CLIENT_MACHINE,
                      internAtom(c, "_NET_WM_STATE"),
                      internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                      internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
  return made;
}

// Events and errors about windows that went in the meantime: nobody waits for them.
void discardEvents(xcb_connection_t* connection) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
}

std::vector<xcb_window_t> children(xcb_connection_t* connection, xcb_window_t window) {
  const Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
  if (!tree) return {};
  const xcb_window_t* first = xcb_query_tree_children(tree.get());
  return {first, first + xcb_query_tree_children_length(tree.get())};
}

bool isOurs(const DisplaySession& s, xcb_window_t window, std::uint32_t pid) {
  return pid == static_cast<std::uint32_t>(::getpid()) &&
         property8(s.connection(), window, s.clientMachine) == s.machine;
}

void collect(const DisplaySession& s, xcb_window_t window, int depth,
             std::vector<xcb_window_t>& found) {
  if (const auto pid = property32(s.connection(), window, s.pid)) {
    if (!pid->empty() && isOurs(s, window, pid->front())) found.push_back(window);
    return;
  }
  if (depth == kFrameDepth) return;
  for (const xcb_window_t child : children(s.connection(), window)) {
    collect(s, child, depth + 1, found);
  }
}

std::vector<xcb_window_t> applicationWindows(const DisplaySession& s) {
  std::vector<xcb_window_t> found;
  for (const xcb_window_t top : children(s.connection(), s.root())) collect(s, top, 0, found);
  return found;
}

void skipTaskbarAndPager(const DisplaySession& s, xcb_window_t window) {
  xcb_connection_t* c = s.connection();
  std::vector<std::uint32_t> states =
      property32(c, window, s.state).value_or(std::vector<std::uint32_t>{});
  for (const xcb_atom_t wanted : {s.skipTaskbar, s.skipPager}) {
    if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
  }
  replaceProperty32(c, window, s.state, XCB_ATOM_ATOM, states);

  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = window;
  request.type = s.state;
  request.data.data32[0] = kNetWmStateAdd;
  request.data.data32[1] = s.skipTaskbar;
  request.data.data32[2] = s.skipPager;
  request.data.data32[3] = kSourceApplication;
  xcb_send_event(c, 0, s.root(), kToRootWindowManager, reinterpret_cast<const char*>(&request));
}

void withdraw(const DisplaySession& s, xcb_window_t window) {
  xcb_connection_t* c = s.connection();
  xcb_unmap_window(c, window);
  // Events travel as 32 bytes; the UnmapNotify structure is shorter.
  std::array<char, 32> event{};
  xcb_unmap_notify_event_t notify{};
  notify.response_type = XCB_UNMAP_NOTIFY;
  notify.event = s.root();
  notify.window = window;
  notify.from_configure = 0;
  static_assert(sizeof notify <= sizeof event);
  std::memcpy(event.data(), &notify, sizeof notify);
  xcb_send_event(c, 0, s.root(), kToRootWindowManager, event.data());
}

// Waits until the server has taken every request so far.
void sync(xcb_connection_t* connection) {
  const Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  discardEvents(connection);
}

}  // namespace

DisplaySession* displaySession() {
  if (session && xcb_connection_has_error(session->connection()) != 0) session.reset();
  if (!session) session = connect();
  if (!session) return nullptr;
  discardEvents(session->connection());
  return &*session;
}

void closeDisplaySession() { session.reset(); }

}  // namespace platform::x11

namespace platform::desktop {

struct WindowList::Windows {
  std::vector<xcb_window_t> ids;
};

WindowList::WindowList() = default;
WindowList::WindowList(std::unique_ptr<Windows> windows) : windows_(std::move(windows)) {}
WindowList::WindowList(WindowList&& other) noexcept = default;
WindowList& WindowList::operator=(WindowList&& other) noexcept = default;
WindowList::~WindowList() = default;

std::size_t WindowList::size() const { return windows_ ? windows_->ids.size() : 0; }

void WindowList::orderOut(std::size_t index) const {
  x11::DisplaySession* s = x11::displaySession();
  if (s == nullptr || !windows_ || index >= windows_->ids.size()) return;
  x11::withdraw(*s, windows_->ids[index]);
  x11::sync(s->connection());
}

bool setActivationPolicy(std::int64_t policy) {
  if (policy != kActivationPolicyAccessory) return false;
  x11::DisplaySession* s = x11::displaySession();
  if (s == nullptr) return false;
  for (const xcb_window_t window : x11::applicationWindows(*s))
    x11::skipTaskbarAndPager(*s, window);
  x11::sync(s->connection());
  return true;
}

WindowList currentWindows() {
  x11::DisplaySession* s = x11::displaySession();
  if (s == nullptr) return {};
  return WindowList(
      std::make_unique<WindowList::Windows>(WindowList::Windows{x11::applicationWindows(*s)}));
}

}  // namespace platform::desktop
