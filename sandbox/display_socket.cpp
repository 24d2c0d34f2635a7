/*
 * Turns the text of DISPLAY into a socket path by checking its form alone; whether the socket
 * exists is not looked at.
 */
#include "display_socket.h"

#include <algorithm>
#include <cctype>

namespace sandbox {
namespace {

bool digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<std::string> displaySocket(const char* display) {
  if (display == nullptr) return std::nullopt;
  std::string_view text(display);
  if (!text.starts_with(':')) return std::nullopt;
  text.remove_prefix(1);
  // Without a dot, find gives npos and the number is all the rest. ":1.0" gives X1; ":1." is
  // refused.
  const std::string_view number = text.substr(0, text.find('.'));
  if (!digits(number)) return std::nullopt;
  if (number.size() < text.size() && !digits(text.substr(number.size() + 1))) return std::nullopt;
  return "/tmp/.X11-unix/X" + std::string(number);
}

}  // namespace sandbox
