// The one owner of a system object held through a single handle (a descriptor, a
// folder listing, a loaded library, ...): releases it when it goes, moves but never
// copies. `Traits` names the handle type, its empty value, which values own an
// object and how one is released:
//
//   struct Traits {
//     using Handle = ...;
//     static constexpr Handle empty() noexcept;
//     static constexpr bool owns(Handle) noexcept;
//     static void release(Handle) noexcept;  // only for a handle that owns
//   };
#pragma once

#include <utility>

namespace platform {

template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return Traits::owns(handle_); }
  Handle release() noexcept { return std::exchange(handle_, Traits::empty()); }
  void reset(Handle handle = Traits::empty()) noexcept {
    if (Traits::owns(handle_)) Traits::release(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::empty();
};

}  // namespace platform
