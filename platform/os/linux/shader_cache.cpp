/*
 * Points Mesa's shader cache at the given folder, replacing any value already set.
 */
#include "platform/shader_cache.h"

#include <stdlib.h>

namespace platform {

void keepShaderCacheIn(const std::string& metalCacheFolder) {
  ::setenv("MESA_SHADER_CACHE_DIR", metalCacheFolder.c_str(), 1);
}

}  // namespace platform
