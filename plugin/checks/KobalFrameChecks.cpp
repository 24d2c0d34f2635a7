// Placeholder exports until the contract checks land.
#include "KobalFrames.h"

extern "C" bool KobalFramesValidControl(const char*) { return false; }
extern "C" bool KobalFramesValidSpeech(const char*) { return false; }
extern "C" uint64_t KobalFramesHostTimeNs(void) { return 0; }
