// The leak check's view of a driver's one-time initialisation. Mesa's lavapipe keeps
// a block from a once-only initialisation, made in the first call that reaches the
// driver (vkCreateInstance when a layer calls down into it, vkEnumeratePhysicalDevices
// otherwise), and the loader unloads the driver with the instance, so the check at exit
// cannot name (or suppress) its code. While a DriverAllocations lives, what this thread
// allocates is not counted as leaked; it is held only around those two calls of the
// loader, below which nothing of the project's own allocates.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KOBAL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOBAL_LEAK_CHECK 1
#endif
#endif

#ifdef KOBAL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace vulkan_engine::detail {

class DriverAllocations {
 public:
#ifdef KOBAL_LEAK_CHECK
  DriverAllocations() { __lsan_disable(); }
  ~DriverAllocations() { __lsan_enable(); }
#else
  DriverAllocations() = default;
#endif
  DriverAllocations(const DriverAllocations&) = delete;
  DriverAllocations& operator=(const DriverAllocations&) = delete;
};

}  // namespace vulkan_engine::detail
