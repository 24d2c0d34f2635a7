// The engine's interface registry, handed to UnityPluginLoad: its first entry looks
// an interface up by the address of a 16-byte identifier (kobal/engine_abi.h). The
// same on every system.
#pragma once

#include <array>
#include <cstdint>

namespace platform::engine {

using InterfaceID = std::array<std::uint8_t, 16>;

// Asks the registry's first entry for the interface `identifier` names, passing the
// address of a private copy of it. Null when the registry is null or the engine has
// no such interface.
void* lookupInterface(void* registry, const InterfaceID& identifier);

}  // namespace platform::engine
