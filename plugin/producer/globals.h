// The frame producer's process-wide state.
//
// `lock` is the one mutex of the plug-in. It is non-recursive and never taken twice
// by one thread. It is taken by every session export (configure, presentation,
// stop, idle, load and unload), by KobalFramesCreateSubmission, by the render event
// on the engine's render thread, by the GPU completion handler on the GPU's thread
// and by the host watch exports. It guards every global below, the host watch's
// globals, the staging buffers' `busy` flags and the Writer fields from `stopping`
// on, and it serialises the writes of "status.json" and "stream.json" and every
// publication into a frame stream file. The status writer, the JSON writer and the
// Writer teardown run with it held and never take it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/gpu.h"
#include "producer/writer.h"

namespace producer {

extern std::mutex lock;
extern std::shared_ptr<Writer> current;  // the active session, or empty
// The GPU the engine renders with, chosen by UnityPluginLoad; null before it and
// after UnityPluginUnload. Shared, so that a configuring call can retain a texture
// on it without `lock`.
extern std::shared_ptr<platform::gpu::Device> metal;
extern std::size_t queuedSubmissions;  // created and not yet taken by a render event
extern std::size_t gpuCallbacks;       // completion handlers registered, not yet run

}  // namespace producer
