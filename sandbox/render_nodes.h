// The GPU's render nodes: a Linux addition to the write rules. On a machine with a
// GPU the engine's Vulkan driver opens /dev/dri/renderD<N> for reading and writing,
// the GPU access that "(allow default)" gives on macOS. The rule is the data of each
// render node present when the runner starts (a character device named "renderD"
// and digits, not a link), as write-data literals and as the only devices that take
// device requests (ioctl); reading it is the /dev read rule's, and no name can be
// made, removed or renamed there. The card nodes beside them,
// which give control of the displays, get nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

inline constexpr std::string_view kRenderNodeFolder = "/dev/dri";

// The render nodes in `folder`, as absolute paths, in name order.
std::vector<std::string> renderNodes(std::string_view folder = kRenderNodeFolder);

}  // namespace sandbox
