// The local socket of the X display that DISPLAY names, which the engine connects to
// for its window: the one socket outside the write rules that the program may reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// "/tmp/.X11-unix/X<n>" for a display ":<n>" or ":<n>.<screen>" of this machine;
// absent for any other form (a display over the network, which the sandbox refuses
// anyway) or when DISPLAY is not set.
std::optional<std::string> displaySocket(const char* display);

}  // namespace sandbox
