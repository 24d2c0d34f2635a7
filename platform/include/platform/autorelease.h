// A scope in which the platform objects that a call obtains are released before the
// call returns. macOS: an autorelease pool. Linux: nothing to do, since every
// platform reference here is released by its own owner.
#pragma once

namespace platform {

class AutoreleaseScope {
 public:
  AutoreleaseScope() noexcept {}
  ~AutoreleaseScope() {}
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;
};

}  // namespace platform
