// Placeholder export until the isolation probe lands.
#include "KobalFrames.h"

extern "C" bool KobalFramesIsolationProbe(const char*, const char*, const char*) { return false; }
