#include "producer/globals.h"

namespace producer {

// Destroyed in reverse order at unload or exit: `metal` (whose GPU ends its own
// threads first), then `current` (whose last reference tears the session down,
// without setting `ended`), then `lock`.
std::mutex lock;
std::shared_ptr<Writer> current;
std::shared_ptr<platform::gpu::Device> metal;
std::size_t queuedSubmissions = 0;
std::size_t gpuCallbacks = 0;

}  // namespace producer
