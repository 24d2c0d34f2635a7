/*
 * Finds the engine's graphics interface in its registry and forwards two calls to it. The lookup
 * can answer null, and the forwarding functions dereference what they are given, so callers must
 * test the result first.
 */
#include "platform/engine.h"

#include <cstdint>

#include "kobal/engine_abi.h"

namespace platform::engine {
namespace {

// Undoes the cast in lookupGraphics, so it is valid only for a pointer that came from there.
const KobalEngineGraphics* asGraphics(GraphicsInterface* graphics) {
  return reinterpret_cast<const KobalEngineGraphics*>(graphics);
}

}  // namespace

GraphicsInterface* lookupGraphics(void* registry) {
  if (registry == nullptr) return nullptr;
  auto* table = static_cast<KobalEngineRegistry*>(registry);
  if (table->getInterface == nullptr) return nullptr;
  // The registry gets the address of our own copy of the identifier.
  const std::uint8_t identifier[16] = KOBAL_ENGINE_GRAPHICS_ID_BYTES;
  return static_cast<GraphicsInterface*>(table->getInterface(identifier));
}

gpu::CommandBuffer currentCommandBuffer(GraphicsInterface* graphics) {
  return gpu::CommandBuffer(asGraphics(graphics)->currentCommandBuffer());
}

void endCurrentCommandEncoder(GraphicsInterface* graphics) {
  asGraphics(graphics)->endCurrentCommandEncoder();
}

}  // namespace platform::engine
