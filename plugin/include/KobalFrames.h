/* The exports of the KobalFrames plug-in: everything the engine and its scripts can
 * call. C linkage; bool results as C bool; identifiers int32_t; sequences and
 * generations uint64_t; flags int32_t; strings NUL-terminated UTF-8. No export throws
 * or reports a reason: refusals are false, null or nothing. The exports themselves
 * are listed in KobalFramesExports.def. */
#ifndef KOBAL_FRAMES_H
#define KOBAL_FRAMES_H

#include <stdbool.h>
#include <stdint.h>

#if defined(KOBAL_BUILDING_PLUGIN)
#define KOBAL_EXPORT __attribute__((visibility("default")))
#else
#define KOBAL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What KobalFramesGetRenderEvent returns: the engine runs it on its render thread. */
typedef void (*KobalFramesRenderEventFunc)(int eventID, void* data);

#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) \
  KOBAL_EXPORT returnType name parameters;
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT

#ifdef __cplusplus
}
#endif

#endif
