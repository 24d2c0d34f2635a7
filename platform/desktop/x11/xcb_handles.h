// Owners and small helpers for libxcb: the connection, replies, and the properties
// that the desktop reads and writes. Shared by the plug-in's desktop backend and by
// the programs that open windows of their own on the same display.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

struct Disconnect {
  void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Replies, events and errors are malloc'ed by libxcb; the caller frees them.
struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

// The values of a 32-bit property (CARDINAL, ATOM, WINDOW); absent when the window
// has no such property or is gone.
std::optional<std::vector<std::uint32_t>> property32(xcb_connection_t* connection,
                                                     xcb_window_t window, xcb_atom_t property);
// The bytes of an 8-bit property (STRING, UTF8_STRING), without a final NUL.
std::optional<std::string> property8(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property);

void replaceProperty32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                       xcb_atom_t type, const std::vector<std::uint32_t>& values);
void replaceProperty8(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, std::string_view bytes);

// This machine's name, as WM_CLIENT_MACHINE carries it.
std::string machineName();

}  // namespace platform::x11
