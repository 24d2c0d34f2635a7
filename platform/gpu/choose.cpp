// The choice of GPU backend at load. An engine answers the interface of the API it
// renders with; one plug-in binary serves either.
#include "platform/engine.h"
#include "platform/gpu.h"

#include "gpu/standin/standin_gpu.h"
#include "gpu/vulkan/vulkan_gpu.h"

namespace platform::gpu {

std::unique_ptr<Device> openDevice(void* registry) {
  if (void* vulkan = engine::lookupInterface(registry, vulkan::kInterfaceID)) {
    if (auto opened = vulkan::open(vulkan)) return opened;
  }
  // Without a graphics interface the textures are still the tables' objects; only
  // no frame can be recorded.
  return standin::open(engine::lookupInterface(registry, standin::kInterfaceID));
}

}  // namespace platform::gpu
