// The frame producer's exports. Each is a thin shim: it names the thread that calls
// it, keeps platform objects in a scope of their own, and lets no exception out.
#include "KobalFrames.h"
#include "platform/autorelease.h"
#include "producer/render_event.h"
#include "producer/session.h"
#include "watch/parent_watch.h"

// Engine, when it loads the plug-in, before any other export.
extern "C" void UnityPluginLoad(void* registry) {
  try {
    producer::pluginLoad(registry);
  } catch (...) {
  }
}

// Engine, before it unloads the plug-in.
extern "C" void UnityPluginUnload(void) {
  try {
    producer::pluginUnload();
  } catch (...) {
  }
  watch::finishWindowHiding();
}

// Scripts' thread.
extern "C" bool KobalFramesConfigure(const char* directory, void* texture, const char* sessionID,
                                     const char* buildID, int32_t flipY) {
  platform::AutoreleaseScope scope;
  try {
    return producer::configure(directory, texture, sessionID, buildID, flipY);
  } catch (...) {
    return false;
  }
}

// Scripts' thread.
extern "C" void KobalFramesSetPresentation(uint64_t controlSequence,
                                           uint64_t presentationGeneration, int32_t active) {
  try {
    producer::setPresentation(controlSequence, presentationGeneration, active);
  } catch (...) {
  }
}

// Scripts' thread; also from UnityPluginUnload.
extern "C" void KobalFramesStop(void) {
  try {
    producer::stop();
  } catch (...) {
  }
}

// Scripts' thread.
extern "C" bool KobalFramesIsIdle(void) {
  try {
    return producer::isIdle();
  } catch (...) {
    return false;
  }
}

// Scripts' thread, once per rendered frame.
extern "C" void* KobalFramesCreateSubmission(uint64_t controlSequence,
                                             uint64_t presentationGeneration) {
  try {
    return producer::createSubmission(controlSequence, presentationGeneration);
  } catch (...) {
    return nullptr;
  }
}

// Scripts' thread; the engine then runs the function on its render thread.
extern "C" KobalFramesRenderEventFunc KobalFramesGetRenderEvent(void) {
  return &producer::renderEvent;
}
