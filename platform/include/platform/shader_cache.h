// Where the engine's GPU driver keeps the shaders it compiles: the Metal cache folder,
// the one cache folder that the sandbox profile lets the engine write. Set in the
// launcher's environment before the hand-off, so the engine inherits it.
// - macOS: Metal finds that folder by itself; nothing to set.
// - Linux: Mesa's drivers are told with their documented variable
//   MESA_SHADER_CACHE_DIR (they keep the cache in a folder of their own inside it);
//   otherwise they would write under the per-user cache folder, which the profile
//   does not let the engine write.
#pragma once

#include <string>

namespace platform {

void keepShaderCacheIn(const std::string& metalCacheFolder);

}  // namespace platform
