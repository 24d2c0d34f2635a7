// Placeholder exports until the host watch and window hiding land.
#include "KobalFrames.h"

extern "C" bool KobalFramesWatchParent(int32_t) { return false; }
extern "C" bool KobalFramesParentAlive(void) { return false; }
extern "C" void KobalFramesHideWindow(void) {}
