// A scope in which the platform objects that a call obtains are released before the
// call returns. macOS: an autorelease pool. Linux: nothing to do, since every
// platform reference there is released by its own owner.
#pragma once

namespace platform {

class AutoreleaseScope {
 public:
  AutoreleaseScope() noexcept;
  ~AutoreleaseScope();
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

 private:
  [[maybe_unused]] void* pool_;  // the system's own token for the scope, if it has one
};

}  // namespace platform
