// Path strings, as the system composes them. Portable: the same on every system.
#pragma once

#include <string>
#include <string_view>

namespace platform::paths {

// `left` and `right` joined with exactly one separator; a separator at the end of
// `left` is not doubled. An empty `left` gives `right`.
std::string join(std::string_view left, std::string_view right);

}  // namespace platform::paths
