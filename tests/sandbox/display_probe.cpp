// An X client that the display tests run confined: its arguments are operations, and
// it prints one line for each. "own-window": a window of its own made, shown, hidden
// again and found hidden; "read-pixels ID": another client's window read back;
// "xtest-key": a key press made up through XTEST; "xauthority": the authority file it
// was handed.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display.h"
#include "xcb_handles.h"

namespace {

using platform::x11::Reply;

// Only the numeric code is printed: a BadWindow error, code 3, becomes "error:3".
std::string errorText(const xcb_generic_error_t* error) {
  return "error:" + std::to_string(error->error_code);
}

// Creating and mapping are sent unchecked. If the window was never made, the checked unmap below
// fails on its id and reports that instead.
std::string ownWindow(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 32, 32, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  // The check waits for the server's answer, and a null result means the unmap succeeded.
  const Reply<xcb_generic_error_t> hidden(
      xcb_request_check(c, xcb_unmap_window_checked(c, window)));
  if (hidden) return errorText(hidden.get());
  xcb_generic_error_t* error = nullptr;
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
  if (error != nullptr) {
    // The error is allocated by xcb and has to be freed here; the text is built before this owner
    // goes.
    const Reply<xcb_generic_error_t> owned(error);
    return errorText(error);
  }
  return attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED ? "ok" : "still shown";
}

// The id is read as a decimal number. The window must be at least 8 by 8, since the server refuses
// an area reaching past its edges.
std::string readPixels(xcb_connection_t* c, const std::string& id) {
  const auto window = static_cast<xcb_window_t>(std::stoul(id));
  xcb_generic_error_t* error = nullptr;
  const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 8, 8, ~0U), &error));
  if (error != nullptr) {
    const Reply<xcb_generic_error_t> owned(error);
    return errorText(error);
  }
  return image ? "ok" : "no image";
}

std::string fakeKey(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  // This must come before the request: xcb shuts the connection down when a request uses an
  // extension the server lacks.
  if (xtest == nullptr || xtest->present == 0) return "no-xtest";
  const Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_test_fake_input_checked(c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)));
  return error ? errorText(error.get()) : "ok";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  // As the renderer connects (platform/desktop/x11/display.h).
  std::string why;
  std::optional<platform::x11::Display> display = platform::x11::connectDisplay(why);
  xcb_connection_t* c = display ? display->connection.get() : nullptr;
  const bool connected = c != nullptr;
  for (std::size_t at = 0; at < words.size(); ++at) {
    std::string line;
    // Answered before the connection is looked at, so it works without a display too.
    if (words[at] == "xauthority") {
      const char* file = std::getenv("XAUTHORITY");
      line = file != nullptr ? file : "none";
    } else if (!connected) {
      line = "no-connection";
      // Skips the ID, which would otherwise be taken for an operation. Without a connection,
      // "read-pixels 42 xtest-key" prints two lines, not three.
      if (words[at] == "read-pixels") ++at;
    } else if (words[at] == "own-window") {
      line = ownWindow(c);
    } else if (words[at] == "read-pixels") {
      // Moves on to the ID, so the loop continues after it; at() throws if the ID is missing.
      line = readPixels(c, words.at(++at));
    } else if (words[at] == "xtest-key") {
      line = fakeKey(c);
    } else {
      // Lines for earlier operations have been printed by now, and the later ones are not run.
      std::fprintf(stderr, "display probe: unknown operation %s\n", words[at].c_str());
      return 2;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
