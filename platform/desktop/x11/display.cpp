/*
 * Opens the display named by DISPLAY and finds its screen, with a second way in for local
 * displays. connectDisplay lets libxcb try first; only on failure does it parse the name itself
 * and connect through the socket file with a cookie looked up for that display number. Both ways
 * end in the same error check and screen lookup, so a caller gets either a working connection with
 * its screen or a reason.
 */
#include "display.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "authority_file.h"
#include "platform/unique_fd.h"

namespace platform::x11 {
namespace {

struct LocalDisplay {
  int number;
  int screen;
};

// ":N", ":N.S", "unix:N" or "unix:N.S".
std::optional<LocalDisplay> localDisplay(std::string_view name) {
  // Only four characters go, so the colon stays for the next check: "unix:1.2" becomes ":1.2",
  // which gives display 1 and screen 2.
  if (name.starts_with("unix:")) name.remove_prefix(4);
  if (!name.starts_with(":")) return std::nullopt;
  name.remove_prefix(1);
  LocalDisplay display{0, 0};
  const char* end = name.data() + name.size();
  auto [next, error] = std::from_chars(name.data(), end, display.number);
  if (error != std::errc{} || next == name.data()) return std::nullopt;
  if (next != end) {
    if (*next != '.') return std::nullopt;
    const char* screen = next + 1;
    auto [last, screenError] = std::from_chars(screen, end, display.screen);
    // The screen number must reach the end of the name, so ":0." and ":0.1x" are both refused.
    if (screenError != std::errc{} || last != end || last == screen) return std::nullopt;
  }
  return display;
}

Connection throughSocketFile(int number) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // The copy includes the terminating null. The path is 16 characters plus at most 11 for an int,
  // which fits in sun_path.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return nullptr;
  }
  // With the cookie of the authority file, where it has one for this display.
  const std::optional<std::string> cookie =
      cookieFor(readAuthorityFile(), std::to_string(number), machineName());
  // The authorisation record holds only pointers and lengths, so both strings must live until the
  // connect call below has returned.
  std::string protocol(kCookieProtocol);
  std::string data = cookie.value_or("");
  xcb_auth_info_t authorisation{static_cast<int>(protocol.size()), protocol.data(),
                                static_cast<int>(data.size()), data.data()};
  // The connection owns the descriptor from here on, also when it failed.
  return Connection(xcb_connect_to_fd(fd.release(), cookie ? &authorisation : nullptr));
}

// Screens form a list without random access, so the walk counts up to the wanted one; a number
// past the last gives null.
xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int index = 0; screens.rem > 0; xcb_screen_next(&screens), ++index) {
    if (index == number) return screens.data;
  }
  return nullptr;
}

}  // namespace

std::optional<Display> connectDisplay(std::string& why) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    why = "DISPLAY is not set";
    return std::nullopt;
  }
  int screen = 0;
  Connection connection(xcb_connect(name, &screen));
  // xcb_connect returns an object even when it fails, so the error state has to be asked for.
  if (xcb_connection_has_error(connection.get()) != 0) {
    // The failed connection is released before the second try. If the name is not a local one, the
    // handle stays empty and the check below reports the display as unreachable.
    connection.reset();
    if (const auto local = localDisplay(name)) {
      connection = throughSocketFile(local->number);
      // Connecting by descriptor reports no screen number, so it comes from the parsed name, 0
      // when none is given.
      screen = local->screen;
    }
  }
  if (!connection || xcb_connection_has_error(connection.get()) != 0) {
    why = std::string("the display ") + name + " cannot be reached";
    return std::nullopt;
  }
  xcb_screen_t* found = screenOf(connection.get(), screen);
  if (found == nullptr) {
    why = std::string("the display ") + name + " has no such screen";
    return std::nullopt;
  }
  return Display{std::move(connection), found};
}

}  // namespace platform::x11
