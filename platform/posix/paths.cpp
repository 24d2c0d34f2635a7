/*
 * Joins two path pieces, adding a separator unless the left one is empty or ends in one.
 */
#include "platform/paths.h"

namespace platform::paths {

std::string join(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (joined.empty()) return std::string(right);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(right);
  return joined;
}

}  // namespace platform::paths
