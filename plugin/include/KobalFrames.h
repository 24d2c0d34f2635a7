/* The exports of the KobalFrames plug-in: everything the engine and its scripts can
 * call. C linkage; bool results as C bool; identifiers int32_t; sequences and
 * generations uint64_t; flags int32_t; strings NUL-terminated UTF-8. No export throws
 * or reports a reason: refusals are false, null or nothing. */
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

/* Engine entry points. */
KOBAL_EXPORT void UnityPluginLoad(void* registry);
KOBAL_EXPORT void UnityPluginUnload(void);

/* Producer session. */
KOBAL_EXPORT bool KobalFramesConfigure(const char* directory, void* texture,
                                       const char* sessionID, const char* buildID,
                                       int32_t flipY);
KOBAL_EXPORT void KobalFramesSetPresentation(uint64_t controlSequence,
                                             uint64_t presentationGeneration,
                                             int32_t active);
KOBAL_EXPORT void KobalFramesStop(void);
KOBAL_EXPORT bool KobalFramesIsIdle(void);

/* Frame path. */
KOBAL_EXPORT void* KobalFramesCreateSubmission(uint64_t controlSequence,
                                               uint64_t presentationGeneration);
KOBAL_EXPORT void (*KobalFramesGetRenderEvent(void))(int eventID, void* data);

/* Host watch and window hiding. */
KOBAL_EXPORT bool KobalFramesWatchParent(int32_t processIdentifier);
KOBAL_EXPORT bool KobalFramesParentAlive(void);
KOBAL_EXPORT void KobalFramesHideWindow(void);

/* Contract checks. */
KOBAL_EXPORT bool KobalFramesValidControl(const char* message);
KOBAL_EXPORT bool KobalFramesValidSpeech(const char* envelope);
KOBAL_EXPORT uint64_t KobalFramesHostTimeNs(void);
KOBAL_EXPORT bool KobalFramesIsolationProbe(const char* deniedPath, const char* allowedPath,
                                            const char* reportPath);

#ifdef __cplusplus
}
#endif

#endif
