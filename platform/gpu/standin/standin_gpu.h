// The GPU backend over the C object tables of kobal/gpu_abi.h, reached through the
// engine graphics interface of kobal/engine_abi.h: its current command buffer, the
// end of its open encoder, blit encoders and the GPU's own completion threads.
// Relies on: the tables' thread-safe reference counts, and completion handlers that
// run on a thread the GPU owns, never inside addCompletedHandler.
#pragma once

#include <memory>

#include "kobal/engine_abi.h"
#include "platform/engine.h"
#include "platform/gpu.h"

namespace platform::gpu::standin {

inline constexpr engine::InterfaceID kInterfaceID = KOBAL_ENGINE_GRAPHICS_ID_BYTES;

// `graphicsInterface` is the engine graphics interface the registry answered, or
// null: then no copy is ever recorded.
std::unique_ptr<Device> open(void* graphicsInterface);

}  // namespace platform::gpu::standin
