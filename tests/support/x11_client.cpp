/*
 * Observes an X display from the test's side, over a connection of its own, and plays the window
 * manager's part towards windows. Queries send one request and block for its reply; a window that
 * has gone gives a null reply, which turns into false or an empty result, not an exception.
 * Requests without a reply need a flush or a round trip before the test can count on them. Pixels
 * read from the server and pixels of a frame both become RgbImage, so that differingPixels can
 * compare them.
 */
#include "support/x11_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/environment_skip.h"

namespace test {

using platform::x11::Reply;

// Goes through rowFromTop because a frame's rows may be stored bottom first. Pixels take 4 bytes;
// green is at index 1 in either channel order, so only red and blue are looked up, and the fourth
// byte is dropped.
RgbImage rgbOf(const x11view::ImageView& frame) {
  RgbImage image{frame.width, frame.height, {}};
  image.pixels.reserve(std::size_t{frame.width} * frame.height);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint8_t* row = platform::rowFromTop(frame, y);
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const std::uint8_t* p = row + std::size_t{x} * 4;
      image.pixels.push_back(
          Rgb{p[platform::redIndex(frame.order)], p[1], p[platform::blueIndex(frame.order)]});
    }
  }
  return image;
}

// Images of different shape count as wholly different: 2x2 against 3x1 gives 4, the larger pixel
// count. An empty image from a failed read therefore differs from a 64x64 one in 4096 pixels, but
// two empty ones give 0.
std::size_t differingPixels(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
  return differing;
}

TestClient::TestClient(const std::string& display) {
  int screen = 0;
  connection_.reset(xcb_connect(display.c_str(), &screen));
  // xcb_connect returns a connection object even when it fails, so the error state has to be asked
  // for before the setup data is used.
  if (xcb_connection_has_error(connection_.get()) != 0) {
    throw std::runtime_error("cannot connect to " + display);
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
}

xcb_atom_t TestClient::atom(const char* name) const {
  return platform::x11::internAtom(connection(), name);
}

// Only direct children of the root, so a window that a window manager has put inside a frame is
// not listed.
std::vector<xcb_window_t> TestClient::topLevelWindows() const {
  const Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root_), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

std::vector<xcb_window_t> TestClient::windowsOf(pid_t pid) const {
  std::vector<xcb_window_t> found;
  for (const xcb_window_t window : topLevelWindows()) {
    const auto values = platform::x11::property32(connection(), window, atom("_NET_WM_PID"));
    // A window without the property is passed over, as is one whose property is empty.
    if (values && !values->empty() && values->front() == static_cast<std::uint32_t>(pid)) {
      found.push_back(window);
    }
  }
  return found;
}

bool TestClient::exists(xcb_window_t window) const {
  const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection(), xcb_get_window_attributes(connection(), window), nullptr));
  return attributes != nullptr;
}

bool TestClient::mapped(xcb_window_t window) const {
  const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection(), xcb_get_window_attributes(connection(), window), nullptr));
  // Viewable also requires mapped ancestors: a mapped window inside an unmapped parent answers
  // false.
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<std::string> TestClient::states(xcb_window_t window) const {
  std::vector<std::string> names;
  for (const std::uint32_t state :
       platform::x11::property32(connection(), window, atom("_NET_WM_STATE"))
           .value_or(std::vector<std::uint32_t>{})) {
    const Reply<xcb_get_atom_name_reply_t> name(
        xcb_get_atom_name_reply(connection(), xcb_get_atom_name(connection(), state), nullptr));
    if (name) {
      // The name in the reply has no terminating zero, so its length must be passed.
      names.emplace_back(xcb_get_atom_name_name(name.get()),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
  }
  return names;
}

std::string TestClient::text(xcb_window_t window, xcb_atom_t property) const {
  // The placeholder lets a test tell a missing property from an empty one.
  return platform::x11::property8(connection(), window, property).value_or("(absent)");
}

std::string TestClient::text(xcb_window_t window, const char* property) const {
  return text(window, atom(property));
}

std::vector<std::uint32_t> TestClient::cardinals(xcb_window_t window, const char* property) const {
  return platform::x11::property32(connection(), window, atom(property))
      .value_or(std::vector<std::uint32_t>{});
}

// The geometry is fetched first because GetImage needs the exact size. The server refuses GetImage
// for a window that is not viewable, which gives an empty image here.
RgbImage TestClient::pixels(xcb_window_t window) const {
  const Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr));
  if (!geometry) return {};
  const Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(connection(),
                          xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        geometry->width, geometry->height, ~0u),
                          nullptr));
  if (!image || image->depth != 24) return {};
  // The test's display: 32 bits a pixel, red 0xff0000, green 0xff00, blue 0xff, in
  // this machine's byte order.
  const auto* values = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
  RgbImage shown{geometry->width, geometry->height, {}};
  for (std::size_t i = 0; i < std::size_t{shown.width} * shown.height; ++i) {
    // For example 0x00336699 becomes red 0x33, green 0x66, blue 0x99; the casts cut off the higher
    // bits.
    const std::uint32_t v = values[i];
    shown.pixels.push_back({static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v)});
  }
  return shown;
}

xcb_window_t TestClient::createWindow(const std::string& machine) {
  xcb_connection_t* c = connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 64, 64, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // Both properties are set before the window is mapped, so a client that reacts to the mapping
  // already finds them.
  platform::x11::replaceProperty32(c, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                   {static_cast<std::uint32_t>(::getpid())});
  platform::x11::replaceProperty8(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, machine);
  xcb_map_window(c, window);
  // The server handles a connection's requests in order, so this reply shows that it has processed
  // the ones above. Without the round trip they could still sit in the output buffer when the
  // caller looks for the window from another connection.
  const Reply<xcb_get_input_focus_reply_t> synced(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return window;
}

void TestClient::askToClose(xcb_window_t window) const {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window.
  xcb_send_event(connection(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  // Nothing here waits for a reply, so without the flush the event could stay in the buffer.
  xcb_flush(connection());
}

void TestClient::watchRoot() const {
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The checked request waits for the server's verdict, so the selection is in force on return and
  // later unmaps are not missed.
  const Reply<xcb_generic_error_t> error(xcb_request_check(
      connection(),
      xcb_change_window_attributes_checked(connection(), root_, XCB_CW_EVENT_MASK, &mask)));
  if (error) throw std::runtime_error("cannot watch the root window");
}

// Polling does not block and removes events from the queue. Each matching unmap is therefore
// remembered, so that asking about one window does not lose the answer for another. False may just
// mean not yet, so a caller that expects the event has to ask again.
bool TestClient::sawSyntheticUnmap(xcb_window_t window) {
  while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection())}) {
    // The server sets the top bit on events made with SendEvent: an UnmapNotify, 18, arrives as
    // 0x92 when synthetic and as 0x12 when real.
    const bool synthetic = (event->response_type & 0x80) != 0;
    if (synthetic && (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY) {
      const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get());
      if (unmap->event == root_) syntheticUnmaps_.push_back(unmap->window);
    }
  }
  return std::find(syntheticUnmaps_.begin(), syntheticUnmaps_.end(), window) !=
         syntheticUnmaps_.end();
}

// Only a missing Xvfb skips; one that is installed but does not start throws. The client is
// declared after the server, so it disconnects before the server is stopped.
void OnADisplay::SetUp() {
  std::string missing;
  xvfb_ = Xvfb::start(missing);
  if (!xvfb_) KOBAL_ENVIRONMENT_SKIP(missing);
  ::setenv("DISPLAY", xvfb_->name().c_str(), 1);
  client_.emplace(xvfb_->name());
}

}  // namespace test
