#include "platform/engine.h"

#include "kobal/engine_abi.h"

namespace platform::engine {

void* lookupInterface(void* registry, const InterfaceID& identifier) {
  if (registry == nullptr) return nullptr;
  auto* table = static_cast<KobalEngineRegistry*>(registry);
  if (table->getInterface == nullptr) return nullptr;
  // The engine may keep or compare the address; it gets one of our own, never the
  // caller's.
  const InterfaceID copy = identifier;
  return table->getInterface(copy.data());
}

}  // namespace platform::engine
