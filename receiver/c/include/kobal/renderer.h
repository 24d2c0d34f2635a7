/* Starting and driving the renderer, in C: what a host does with it.
 *
 * KobalRendererStart makes a session directory (mode 0700) in the renderer's data
 * folder and starts renderer-launcher from a Renderer.app with that session, a host
 * process to watch (this one unless told otherwise), window hiding and the isolation
 * probe as asked, in a process group of its own, with a pipe to its standard input.
 * The host then sends control messages and playback envelopes (built here with their
 * schema and sequence; docs/messages.md in the kit says what every member means) and
 * follows the session with kobal/receiver.h. KobalRendererStop sends "shutdown",
 * waits up to a deadline, kills the group if it has not stopped, reaps it and removes
 * the session directory; it tells how the renderer ended.
 *
 * Everything under the renderer's data folder is the renderer's to change, and so is
 * not trusted: its folders are opened by a walk that follows no link, session
 * directories are made, read and removed only through folder descriptors (and only
 * the folder that was read is removed), and its log is read only as a regular file,
 * without blocking, and only its last 64 KiB.
 *
 * Threads: a renderer is used by one thread at a time. No function throws or keeps
 * the calling thread longer than the deadline it is given. */
#ifndef KOBAL_RENDERER_H
#define KOBAL_RENDERER_H

#include <stddef.h>
#include <stdint.h>

#include "kobal/receiver.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KobalRendererResult {
  KOBAL_RENDERER_OK = 0,
  KOBAL_RENDERER_INVALID_ARGUMENT = 1, /* a null pointer, or a value out of range */
  KOBAL_RENDERER_NO_HOME = 2,          /* this user has no entry in the password database */
  KOBAL_RENDERER_FOLDER = 3,           /* a folder of the renderer's cannot be made or
                                          opened: something not a folder, or a link, is
                                          where it belongs */
  KOBAL_RENDERER_SESSION_EXISTS = 4,   /* the session directory is there already */
  KOBAL_RENDERER_NO_LAUNCHER = 5,      /* no executable renderer-launcher in the bundle */
  KOBAL_RENDERER_NO_RUNNER = 6,        /* the sandbox runner beside the bundle is missing */
  KOBAL_RENDERER_CANNOT_START = 7,     /* the launcher could not be started */
  KOBAL_RENDERER_NOT_READING = 8,      /* the renderer no longer reads its input */
  KOBAL_RENDERER_BAD_TEXT = 9,         /* a text not UTF-8, or a number not finite */
  KOBAL_RENDERER_RUNNING = 10,         /* it has not ended yet */
  KOBAL_RENDERER_BUFFER_TOO_SMALL = 11,
  KOBAL_RENDERER_OUT_OF_MEMORY = 12,
  KOBAL_RENDERER_INTERNAL = 13 /* a fault of the kit itself */
} KobalRendererResult;

/* A sentence about a result, in English; never null, valid for the process's life. */
KOBAL_RECEIVER_EXPORT const char* KobalRendererResultMessage(KobalRendererResult result);
/* What the calling thread's last failed call found, naming the folder, file or
 * process ("no renderer at ..."); "" when it had none. Valid until the thread's next
 * call. */
KOBAL_RECEIVER_EXPORT const char* KobalRendererLastError(void);

typedef struct KobalRendererOptions {
  const char* bundle;      /* the Renderer.app to start */
  const char* sessionID;   /* null: a new UUID */
  const char* buildID;     /* null: "kobal-receiver" */
  const char* revision;    /* the "revision" of every control message; null: "kobal-receiver.1" */
  int32_t hostPID;         /* the host the renderer watches; 0: this process; -1: none */
  int32_t hideWindows;     /* nonzero: the renderer hides its windows */
  const char* probeDenied; /* a readable file the sandbox must deny; null: no probe */
  const char* probeReport; /* where the probe's report goes; null: "isolation-probe.json"
                              in the session directory */
  const char* const* arguments; /* further arguments for the engine ("--width", "256") */
  size_t argumentCount;
  const char* outputFile; /* the renderer's standard output and error; null: discarded */
} KobalRendererOptions;

/* Fills `options` with the defaults: every pointer null, hideWindows 1. */
KOBAL_RECEIVER_EXPORT void KobalRendererDefaultOptions(KobalRendererOptions* options);

typedef struct KobalRenderer KobalRenderer;

KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererStart(const KobalRendererOptions* options,
                                                             KobalRenderer** renderer);
/* Kills whatever of the renderer still runs, reaps it and removes the session
 * directory. Null is accepted. */
KOBAL_RECEIVER_EXPORT void KobalRendererClose(KobalRenderer* renderer);

/* Valid until the renderer is closed. */
KOBAL_RECEIVER_EXPORT const char* KobalRendererSessionDirectory(const KobalRenderer* renderer);
KOBAL_RECEIVER_EXPORT const char* KobalRendererSessionID(const KobalRenderer* renderer);
KOBAL_RECEIVER_EXPORT int32_t KobalRendererProcessID(const KobalRenderer* renderer);

/* The state form of a control message (docs/messages.md). */
typedef struct KobalAvatarControl {
  double yaw, pitch, roll; /* degrees */
  const char* framing;     /* non-empty; null: "portrait" */
  double zoomRatio;        /* above 0 */
  int32_t reducesMotion;
  int32_t presentationActive;
  uint64_t presentationGeneration; /* from 1 */
  uint64_t blinkRequest;           /* each rise asks for one blink */
  const char* clip;                /* non-empty; null: "idle" */
  const char* emotion;             /* non-empty; null: "neutral" */
  uint64_t finalWinkRequest;
  int32_t skyEvening;
  uint64_t pokeRequest;
} KobalAvatarControl;

/* Fills `control` with a still, hidden avatar: zero pose, zoom 1, generation 1. */
KOBAL_RECEIVER_EXPORT void KobalRendererDefaultControl(KobalAvatarControl* control);

typedef struct KobalVisemes {
  double open, wide, round, closed, labiodental; /* each 0 to 1, together at most 1 */
} KobalVisemes;

/* A playback envelope (docs/messages.md). */
typedef struct KobalPlayback {
  uint64_t presentationGeneration; /* from 1 */
  uint64_t playbackGeneration;     /* from 1 */
  int32_t active;
  double level;       /* 0 to 1 */
  int32_t hasVisemes; /* nonzero: `visemes` goes with it */
  KobalVisemes visemes;
  uint64_t sourceSampleHostNs; /* KobalRendererHostClockNs when the sample was taken */
} KobalPlayback;

/* Now on the host clock that envelopes name ("mach-continuous-ns-v1"). */
KOBAL_RECEIVER_EXPORT uint64_t KobalRendererHostClockNs(void);

/* Sends the state message with the next control sequence, which *sequence (may be
 * null) receives: the "appliedControlSequence" that "status.json" reports once the
 * renderer has applied it. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererSendControl(
    KobalRenderer* renderer, const KobalAvatarControl* control, uint64_t* sequence);
/* Sends the envelope with the next playback sequence. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererSendPlayback(KobalRenderer* renderer,
                                                                    const KobalPlayback* playback,
                                                                    uint64_t* sequence);
/* Sends one line as it is (a newline is added), for anything else. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererSendLine(KobalRenderer* renderer,
                                                                const char* line);
/* Writes what the pipe did not take yet, without waiting. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererFlush(KobalRenderer* renderer);

/* The texts themselves, NUL-terminated in `buffer`; *length (may be null) receives
 * their length without the NUL, also when the buffer is too small. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererControlText(
    const char* sessionID, const char* revision, uint64_t sequence,
    const KobalAvatarControl* control, char* buffer, size_t capacity, size_t* length);
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererShutdownText(const char* sessionID,
                                                                    const char* revision,
                                                                    uint64_t sequence, char* buffer,
                                                                    size_t capacity,
                                                                    size_t* length);
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererPlaybackText(const char* sessionID,
                                                                    uint64_t sequence,
                                                                    const KobalPlayback* playback,
                                                                    char* buffer, size_t capacity,
                                                                    size_t* length);

typedef enum KobalRendererEndReason {
  KOBAL_RENDERER_END_SHUTDOWN = 0,     /* it stopped after "shutdown", with status 0 */
  KOBAL_RENDERER_END_REFUSED_HOST = 1, /* it refused to watch this host */
  KOBAL_RENDERER_END_ENDED = 2,        /* it ended on its own: see status and log */
  KOBAL_RENDERER_END_KILLED = 3        /* it did not stop in time and was killed */
} KobalRendererEndReason;

typedef struct KobalRendererEnd {
  int32_t exitStatus; /* its exit status; -1 when a signal ended it */
  int32_t signal;     /* the signal that ended it; 0 when it exited */
  KobalRendererEndReason reason;
} KobalRendererEnd;

/* A sentence about a reason ("the renderer refused to watch this host"). */
KOBAL_RECEIVER_EXPORT const char* KobalRendererEndMessage(KobalRendererEndReason reason);

/* KOBAL_RENDERER_OK and how it ended once it has (it is reaped then), else
 * KOBAL_RENDERER_RUNNING. `end` may be null. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererPoll(KobalRenderer* renderer,
                                                            KobalRendererEnd* end);
/* Sends "shutdown" (with the next control sequence) and closes its input, without
 * waiting for it to end. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererShutdown(KobalRenderer* renderer);
/* Sends "shutdown" unless it was sent, waits up to `deadlineMs`, kills the group when
 * it has not stopped, reaps it and removes the session directory. `end` may be null. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererStop(KobalRenderer* renderer,
                                                            int32_t deadlineMs,
                                                            KobalRendererEnd* end);

/* The last lines of the renderer's engine log (at most its last 64 KiB, lines of at
 * most 1024 bytes), each ending in a newline, as KobalRendererControlText hands out
 * text. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererLogTail(const KobalRenderer* renderer,
                                                               char* buffer, size_t capacity,
                                                               size_t* length);

/* Removes the session directories whose renderer is gone (judged by the mark on
 * their documents), through the Sessions folder's descriptor; links there are left
 * alone. *removed (may be null) receives how many went. */
KOBAL_RECEIVER_EXPORT KobalRendererResult KobalRendererRemoveStaleSessions(size_t* removed);

#ifdef __cplusplus
}
#endif

#endif
