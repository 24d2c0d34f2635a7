// The isolation probe's export: a thin shim that keeps platform objects in a scope of
// its own and lets no exception out.
#include "KobalFrames.h"
#include "platform/autorelease.h"
#include "probe/isolation_probe.h"

// Scripts' thread (any thread: the probe shares no state).
extern "C" bool KobalFramesIsolationProbe(const char* deniedPath, const char* allowedPath,
                                          const char* reportPath) {
  platform::AutoreleaseScope scope;
  try {
    return probe::isolationProbe(deniedPath, allowedPath, reportPath);
  } catch (...) {
    return false;
  }
}
