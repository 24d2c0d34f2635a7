#include "producer/globals.h"

namespace kobal {

// Destroyed in reverse order at unload or exit: `current` (whose last reference
// tears the session down, without setting `ended`) before `lock`.
std::mutex lock;
std::shared_ptr<Writer> current;
platform::engine::GraphicsInterface* metal = nullptr;
std::size_t queuedSubmissions = 0;
std::size_t gpuCallbacks = 0;

}  // namespace kobal
