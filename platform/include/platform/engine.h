// The engine interfaces the plug-in uses: the lookup of the engine graphics interface
// in the registry that the engine hands to UnityPluginLoad, and that interface's
// current command buffer and the ending of its open encoder.
// The registry and interface layout are the engine's (platform/contracts/kobal/engine_abi.h) and
// the same on every system; only the command buffer type behind them differs.
#pragma once

#include "platform/gpu.h"

namespace platform::engine {

struct GraphicsInterface;  // opaque: the engine's own

// Asks the registry's first entry for the engine graphics interface, passing the
// address of a private copy of its identifier. Null when the registry is null or the
// engine has none.
GraphicsInterface* lookupGraphics(void* registry);

// Borrowed; empty when the engine is not recording.
gpu::CommandBuffer currentCommandBuffer(GraphicsInterface* graphics);
void endCurrentCommandEncoder(GraphicsInterface* graphics);

}  // namespace platform::engine
