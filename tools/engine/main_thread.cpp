#include "main_thread.h"

#include <chrono>
#include <thread>

namespace engine {

int runMainThread(const std::function<bool()>& shouldStop) {
  while (!shouldStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}

}  // namespace engine
