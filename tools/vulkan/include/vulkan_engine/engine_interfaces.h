// The engine's interfaces on Vulkan: the interface registry that the engine hands to
// UnityPluginLoad, which answers the engine Vulkan interface
// (contracts/kobal/engine_vulkan_abi.h) and null for every other identifier,
// the graphics interface of the stand-in tables included.
//
// The C entries take no context, so this is process-wide state, one set per process:
// the device the interface names and the frame being recorded (RecordingScope).
#pragma once

#include "kobal/engine_abi.h"
#include "kobal/engine_vulkan_abi.h"
#include "vulkan_engine/device.h"

namespace vulkan_engine::engine {

KobalEngineRegistry* registry();
const KobalEngineVulkan* vulkan();

// What the interface's instance entry answers (all null while no device is set).
void setDevice(const Device* device);

}  // namespace vulkan_engine::engine
