/* The public header compiles as C, as an engine written in C includes it. */
#include "KobalFrames.h"

KobalFramesRenderEventFunc (*const kobalFramesGetRenderEventFromC)(void) =
    KobalFramesGetRenderEvent;
