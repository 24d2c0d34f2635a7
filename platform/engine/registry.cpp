#include "platform/engine.h"

#include "kobal/engine_abi.h"

namespace platform::engine {

void* lookupInterface(void* registry, const InterfaceID& identifier) {
  if (registry == nullptr) return nullptr;
  auto* table = static_cast<KobalEngineRegistry*>(registry);
  if (table->getInterface == nullptr) return nullptr;
  // The registry gets the address of a copy of our own.
  const InterfaceID copy = identifier;
  return table->getInterface(copy.data());
}

}  // namespace platform::engine
