// The GPU backend over the engine's Vulkan device, reached through the engine Vulkan
// interface of kobal/engine_vulkan_abi.h: the engine's images, staging buffers in
// host-visible memory, the copy recorded into the engine's command buffer, and a
// completion thread of the plug-in's own that waits on the engine's timeline
// semaphore. Every Vulkan function comes from the engine's vkGetInstanceProcAddr and
// vkGetDeviceProcAddr; no Vulkan library is linked.
// Relies on: a device of Vulkan 1.2 or later with timeline semaphores, a timeline
// that the engine signals to each frame number once that frame's work has finished.
#pragma once

#include <memory>

#include "kobal/engine_vulkan_abi.h"
#include "platform/engine.h"
#include "platform/gpu.h"

namespace platform::gpu::vulkan {

inline constexpr engine::InterfaceID kInterfaceID = KOBAL_ENGINE_VULKAN_ID_BYTES;

// `vulkanInterface` is the engine Vulkan interface the registry answered. Null when
// its device cannot serve the plug-in (an API before 1.2, a function missing).
std::unique_ptr<Device> open(void* vulkanInterface);

}  // namespace platform::gpu::vulkan
