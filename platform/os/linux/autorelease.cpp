// Linux has no autorelease pools: the scope holds no token.
#include "platform/autorelease.h"

namespace platform {

AutoreleaseScope::AutoreleaseScope() noexcept : pool_(nullptr) {}

AutoreleaseScope::~AutoreleaseScope() = default;

}  // namespace platform
