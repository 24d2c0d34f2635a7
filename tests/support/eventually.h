// Waiting for something that another process or thread makes happen: asks again every
// few milliseconds until it holds or the time is up. Header only.
#pragma once

#include <chrono>
#include <thread>

namespace test {

// Waits up to `timeout` for `condition`; true when it came.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto limit = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test
