// The engine's interfaces over the GPU stand-in: the interface registry that the
// engine hands to UnityPluginLoad and the engine graphics interface it answers
// (contracts/kobal/engine_abi.h). Used by the engine stand-in and by tests that play the
// engine.
//
// The C entries take no context, so this is process-wide state, one set per process:
// the device the interface names, whether the engine offers the interface, the
// command buffer being recorded and the count of endCurrentCommandEncoder calls. All
// functions here are thread-safe.
#pragma once

#include <cstdint>

#include "gpu_standin/command_buffer.h"
#include "kobal/engine_abi.h"

namespace gpu_standin::engine {

// The registry: getInterface answers the graphics interface for the 16 bytes of
// KOBAL_ENGINE_GRAPHICS_ID_BYTES at the given address, null for anything else.
KobalEngineRegistry* registry();
const KobalEngineGraphics* graphics();

// False: getInterface answers null for every identifier (an engine that offers no
// such interface). True at start.
void offerGraphics(bool offered);
// What the interface's device entry answers (borrowed; null at start).
void setDevice(KobalGpuDevice* device);

// The render thread's recording: from beginRecording until endRecording,
// currentCommandBuffer answers `commandBuffer` (kept alive by a reference of its
// own meanwhile); null otherwise.
void beginRecording(const CommandBuffer& commandBuffer);
void endRecording();

// endCurrentCommandEncoder ends the engine's open encoder on the command buffer being
// recorded; each call is counted, also when nothing was open.
std::uint64_t endEncoderCalls();

}  // namespace gpu_standin::engine
