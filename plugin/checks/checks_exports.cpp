// The contract checks' exports. Each is a thin shim that lets no exception out; all
// three may be called from any thread, also at once.
#include "KobalFrames.h"
#include "checks/validators.h"

// Scripts' thread, for every control message the host sends.
extern "C" bool KobalFramesValidControl(const char* message) {
  try {
    return checks::validControl(message);
  } catch (...) {
    return false;
  }
}

// Scripts' thread, for every playback envelope the host sends.
extern "C" bool KobalFramesValidSpeech(const char* envelope) {
  try {
    return checks::validSpeech(envelope);
  } catch (...) {
    return false;
  }
}

// Scripts' thread, to stamp or compare with envelope sample times.
extern "C" uint64_t KobalFramesHostTimeNs(void) { return checks::hostTimeNs(); }
