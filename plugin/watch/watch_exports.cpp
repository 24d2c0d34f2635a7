// The host watch and window hiding exports. Thin shims: they name the thread that
// calls them, keep platform objects in a scope of their own and let no exception out.
#include "KobalFrames.h"
#include "platform/autorelease.h"
#include "watch/parent_watch.h"

// Scripts' thread.
extern "C" bool KobalFramesWatchParent(int32_t processIdentifier) {
  platform::AutoreleaseScope scope;
  try {
    return watch::watchParent(processIdentifier);
  } catch (...) {
    return false;
  }
}

// Scripts' thread.
extern "C" bool KobalFramesParentAlive(void) {
  platform::AutoreleaseScope scope;
  try {
    return watch::parentAlive();
  } catch (...) {
    return false;
  }
}

// Scripts' thread; the windows change later, on the main queue.
extern "C" void KobalFramesHideWindow(void) {
  try {
    watch::hideWindow();
  } catch (...) {
  }
}
