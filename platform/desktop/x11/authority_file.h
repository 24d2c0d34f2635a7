// The X authority file (the format XAUTHORITY names): written by the sandbox runner to
// hand the program its authorisation for the display, read by the connection made
// through the display's socket file, which libxcb's own lookup does not serve.
//
// Each entry: a 16-bit family, then the address, the display number, the protocol
// name and its data, each a 16-bit length and its bytes; numbers big-endian.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::x11 {

inline constexpr std::string_view kCookieProtocol = "MIT-MAGIC-COOKIE-1";

// One entry holding `cookie` for display `number` of any host.
std::string authorityEntry(std::string_view number, std::string_view cookie);

// The cookie for display `number` of this machine (`host`) in the authority `text`:
// the first entry for this host or any host whose number is `number` or empty.
std::optional<std::string> cookieFor(std::string_view text, std::string_view number,
                                     std::string_view host);

// The text of the authority file XAUTHORITY names, or else ~/.Xauthority; empty when
// there is none or it cannot be read.
std::string readAuthorityFile();

}  // namespace platform::x11
