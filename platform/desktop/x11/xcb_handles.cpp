/*
 * Reads and writes window properties over xcb, interns atoms and asks the system for the host
 * name. Both property readers go through getProperty, which blocks for the reply and returns null
 * for a missing or unsuitable one, and they turn that into nullopt. The reply is freed when a
 * reader returns, so its data is copied out first.
 */
#include "xcb_handles.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform::x11 {
namespace {

// Longer values than any property the desktop reads, in 32-bit units.
constexpr std::uint32_t kMostUnits = 1 << 16;

Reply<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t property, std::uint8_t format) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMostUnits),
      nullptr));
  // A window without the property still gets a reply, with type XCB_ATOM_NONE. The format test is
  // what makes the readers' casts valid: a format 8 property asked for through property32 gives
  // nullopt.
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != format) return nullptr;
  return reply;
}

}  // namespace

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::vector<std::uint32_t>> property32(xcb_connection_t* connection,
                                                     xcb_window_t window, xcb_atom_t property) {
  const auto reply = getProperty(connection, window, property, 32);
  if (!reply) return std::nullopt;
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes, so 12 bytes give three values. An empty property gives an empty
  // vector, not nullopt.
  return std::vector<std::uint32_t>(values,
                                    values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<std::string> property8(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property) {
  const auto reply = getProperty(connection, window, property, 8);
  if (!reply) return std::nullopt;
  std::string bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

void replaceProperty32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                       xcb_atom_t type, const std::vector<std::uint32_t>& values) {
  // This only queues the request; it reaches the server when the connection is next flushed. The
  // length counts 32-bit elements, not bytes.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      static_cast<std::uint32_t>(values.size()), values.data());
}

void replaceProperty8(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, std::string_view bytes) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                      static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

std::string machineName() {
  // The array starts zeroed and its last byte is held back from gethostname, so the name is
  // terminated even if it fills the rest.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace platform::x11
