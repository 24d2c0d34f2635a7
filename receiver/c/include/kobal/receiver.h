/* The receiver: a host's side of a renderer session, in C.
 *
 * A session directory holds "stream.json", which names a frame stream file and its
 * geometry, the frame stream file itself (a header and three frame slots, written by
 * the renderer under a sequence protocol that needs no lock), and "status.json", the
 * renderer's latest report. A receiver opens the session once and then hands out
 * each newer frame: copied into the caller's memory, or shown where it lies, with a
 * call that says afterwards whether what was read is still that frame.
 *
 * The session directory belongs to the renderer, which the host does not trust. No
 * file in it can crash, hang or mislead a receiver: documents are checked member by
 * member, no file is opened that is not a regular file, no torn frame is ever handed
 * out, and a stream file that shrinks under the receiver turns into
 * KOBAL_RECEIVER_BROKEN rather than a crash (the receiver installs a SIGBUS handler
 * for its own mappings, which passes every other SIGBUS on to the handler that was
 * there before).
 *
 * Threads: a receiver is used by one thread at a time; receivers are independent of
 * each other and may be used on different threads at once. No function throws or
 * keeps the calling thread longer than the timeout it is given.
 *
 * Version 1.1 appends result codes, a producer state, KobalReceiverErrorDetail,
 * KobalReceiverFrameTime, KobalReceiverWaitDescriptor and KobalReceiverTakeEvents;
 * every 1.0 type, number and function stays as it was. */
#ifndef KOBAL_RECEIVER_H
#define KOBAL_RECEIVER_H

#include <stddef.h>
#include <stdint.h>

#if defined(KOBAL_BUILDING_RECEIVER)
#define KOBAL_RECEIVER_EXPORT __attribute__((visibility("default")))
#else
#define KOBAL_RECEIVER_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KOBAL_RECEIVER_VERSION_MAJOR 1
#define KOBAL_RECEIVER_VERSION_MINOR 1

typedef enum KobalReceiverResult {
  KOBAL_RECEIVER_OK = 0,
  KOBAL_RECEIVER_TIMEOUT = 1,            /* no newer frame within the timeout */
  KOBAL_RECEIVER_ENDED = 2,              /* the stream has ended; no newer frame will come */
  KOBAL_RECEIVER_INVALID_ARGUMENT = 3,   /* a null pointer, or a value out of range */
  KOBAL_RECEIVER_NO_DESCRIPTOR = 4,      /* "stream.json" is not there (yet) */
  KOBAL_RECEIVER_BAD_DESCRIPTOR = 5,     /* "stream.json" is not a valid descriptor */
  KOBAL_RECEIVER_STREAM_UNAVAILABLE = 6, /* the stream file cannot be opened or mapped */
  KOBAL_RECEIVER_STREAM_MISMATCH = 7,    /* the stream file differs from "stream.json" */
  KOBAL_RECEIVER_BROKEN = 8,             /* the stream file shrank, or its sequence is not
                                            a producer's: no frame from it can be trusted */
  KOBAL_RECEIVER_BUFFER_TOO_SMALL = 9,   /* less room than the frame's bytes */
  KOBAL_RECEIVER_NO_STATUS = 10,         /* no valid "status.json" has been read yet */
  KOBAL_RECEIVER_NO_FRAME = 11,          /* no frame has been viewed */
  KOBAL_RECEIVER_OVERWRITTEN = 12,       /* the viewed frame's slot is being written again */
  KOBAL_RECEIVER_OUT_OF_MEMORY = 13,
  KOBAL_RECEIVER_INTERNAL = 14, /* a fault of the receiver itself */
  /* Since 1.1: */
  KOBAL_RECEIVER_NO_SESSION = 15,    /* no session folder of that name */
  KOBAL_RECEIVER_NOT_A_SESSION = 16, /* the name is a link, not a folder, or a folder
                                        that cannot be opened */
  KOBAL_RECEIVER_GONE = 17           /* the producer's process has exited without
                                        ending the stream, and every frame it
                                        published has been handed out */
} KobalReceiverResult;

/* A sentence about a result, in English; never null, valid for the process's life. */
KOBAL_RECEIVER_EXPORT const char* KobalReceiverResultMessage(KobalReceiverResult result);

/* Since 1.1. What the latest call on this thread that failed found at fault, in
 * English: for KOBAL_RECEIVER_BAD_DESCRIPTOR the member (for example "stream.json:
 * \"width\" is not an unsigned 32-bit integer"), for the others the file and the
 * reason; "" when the latest failure has no more to say. Never null; valid until the
 * next call of this interface on the same thread.
 *
 * Opening a session while its renderer starts, and following it:
 *
 *   for (;;) {                            // KobalReceiverOpen
 *     r = KobalReceiverOpen(dir, &receiver);
 *     if (r != KOBAL_RECEIVER_NO_DESCRIPTOR) break;
 *     sleep a little; give up after a limit of the host's own;
 *   }
 *   Only KOBAL_RECEIVER_NO_DESCRIPTOR ("stream.json" not written yet) is worth trying
 *   again. KOBAL_RECEIVER_NO_SESSION, KOBAL_RECEIVER_NOT_A_SESSION,
 *   KOBAL_RECEIVER_BAD_DESCRIPTOR, KOBAL_RECEIVER_STREAM_UNAVAILABLE and
 *   KOBAL_RECEIVER_STREAM_MISMATCH never turn into success for the same session:
 *   stop at once and report KobalReceiverErrorDetail().
 *
 *   while ((r = KobalReceiverWaitFrame(receiver, ...)) == KOBAL_RECEIVER_OK ||
 *          r == KOBAL_RECEIVER_TIMEOUT) { ... }
 *   KOBAL_RECEIVER_ENDED (the producer stopped), KOBAL_RECEIVER_GONE (it died) and
 *   KOBAL_RECEIVER_BROKEN (the stream cannot be trusted) end the session. */
KOBAL_RECEIVER_EXPORT const char* KobalReceiverErrorDetail(void);

typedef struct KobalReceiver KobalReceiver;

/* Opens the session in `sessionDirectory`: reads and checks "stream.json", opens and
 * maps the file it names and checks its header, and looks up the producer's process.
 * On success *receiver is a new receiver, to be closed with KobalReceiverClose. A
 * session whose renderer has not described its stream yet answers
 * KOBAL_RECEIVER_NO_DESCRIPTOR: try again later. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverOpen(const char* sessionDirectory,
                                                            KobalReceiver** receiver);
/* Null is accepted. Every view of the receiver is invalid afterwards. */
KOBAL_RECEIVER_EXPORT void KobalReceiverClose(KobalReceiver* receiver);

enum {
  KOBAL_PIXEL_ORDER_BGRA = 1, /* bytes blue, green, red, alpha; sRGB colour */
  KOBAL_PIXEL_ORDER_RGBA = 2  /* bytes red, green, blue, alpha; sRGB colour */
};

typedef struct KobalStreamGeometry {
  uint32_t width;      /* pixels, 1 to 2048 */
  uint32_t height;     /* pixels, 1 to 2048 */
  uint32_t stride;     /* bytes from one row to the next: 4 * width and zero padding */
  uint32_t pixelOrder; /* KOBAL_PIXEL_ORDER_BGRA or KOBAL_PIXEL_ORDER_RGBA */
  uint32_t flipY;      /* 1: the image's top row is the frame's last row */
  int32_t producerPID;
  uint64_t frameBytes; /* height * stride: the bytes of one frame */
} KobalStreamGeometry;

KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverGeometry(const KobalReceiver* receiver,
                                                                KobalStreamGeometry* geometry);

typedef struct KobalFrameInfo {
  uint64_t sequence;      /* even; the n-th frame of the stream has 2n */
  uint64_t timestampNs;   /* publication time, wall clock, ns since the epoch; 0 unless
                             the frame's own (a later publication may have replaced it) */
  uint64_t framesSkipped; /* frames published since the receiver opened that it never
                             handed out, this one's predecessors included */
} KobalFrameInfo;

/* Waits up to `timeoutMs` milliseconds (0: do not wait) for a frame newer than the
 * last one handed out and copies its frameBytes bytes (rows of `stride` bytes, row 0
 * first) into `buffer`, which holds `capacity` bytes. `info` may be null. Answers
 * KOBAL_RECEIVER_OK, KOBAL_RECEIVER_TIMEOUT, KOBAL_RECEIVER_ENDED once the stream has
 * ended and its last frame has been handed out, KOBAL_RECEIVER_GONE once its producer
 * has died and its last frame has been handed out, or an error. The waiting thread
 * sleeps until the producer's publication wakes it (and looks again at least every
 * 50 ms). */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverWaitFrame(KobalReceiver* receiver,
                                                                 int32_t timeoutMs, void* buffer,
                                                                 size_t capacity,
                                                                 KobalFrameInfo* info);

typedef struct KobalFrameView {
  const uint8_t* bytes; /* frameBytes bytes in the receiver's mapping; readable until
                           the receiver is closed, but the frame's only while
                           KobalReceiverViewIntact says so */
  KobalFrameInfo info;
} KobalFrameView;

/* As KobalReceiverWaitFrame, without a copy: `view` points at the frame where it
 * lies. The renderer goes on writing: read what is needed, then ask
 * KobalReceiverViewIntact whether it was still the frame. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverViewFrame(KobalReceiver* receiver,
                                                                 int32_t timeoutMs,
                                                                 KobalFrameView* view);
/* KOBAL_RECEIVER_OK when every byte of the receiver's latest view read up to now was
 * that frame's: its slot has not been written again and the file has not shrunk.
 * Otherwise KOBAL_RECEIVER_OVERWRITTEN (what was read may be torn: take the next
 * frame), KOBAL_RECEIVER_BROKEN, or KOBAL_RECEIVER_NO_FRAME. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverViewIntact(KobalReceiver* receiver);

typedef struct KobalStatusReport {
  /* Strings are NUL-terminated UTF-8, held by the receiver until its next
   * KobalReceiverStatus call or its close. */
  const char* sessionID;
  const char* buildID;
  const char* state;     /* "starting", "hidden", "active", "failed" or "stopping" */
  const char* errorCode; /* "" but for "failed" */
  const char* streamFile;
  int32_t producerPID;
  uint32_t consecutiveGPUFailures;
  uint64_t appliedControlSequence;
  uint64_t presentationGeneration;
  uint64_t firstFrameSequenceForControl;
  uint64_t completedFrames;
  uint64_t droppedFrames;
} KobalStatusReport;

/* Reads "status.json" again and gives the latest valid report; a missing or invalid
 * document leaves the last valid one. KOBAL_RECEIVER_NO_STATUS until one was read. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverStatus(KobalReceiver* receiver,
                                                              KobalStatusReport* report);

typedef enum KobalProducerState {
  KOBAL_PRODUCER_RUNNING = 0, /* alive, and not stalled */
  KOBAL_PRODUCER_STALLED = 1, /* alive, but silent for longer than the limit */
  KOBAL_PRODUCER_ENDED = 2,   /* the stream says that no frame will follow */
  KOBAL_PRODUCER_GONE = 3,    /* the producer's process (its ID and its start time) has
                                 exited without ending the stream */
  KOBAL_PRODUCER_FAILED = 4   /* since 1.1: alive, but its latest report is "failed"
                                 (KobalReceiverStatus says which error): no frame will
                                 follow */
} KobalProducerState;

/* The producer's state now, with `stallLimitMs` (at least 0) the longest silence that
 * still counts as running. Silence is neither a new frame nor a new "status.json",
 * once the producer has published a frame and while its latest report is neither
 * "hidden" nor "stopping" (then it has nothing to say). A frame or report counts from the first
 * call of this function that sees it, what was there at the open from the open. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverProducerState(KobalReceiver* receiver,
                                                                     int32_t stallLimitMs,
                                                                     KobalProducerState* state);

/* Since 1.1. When a frame handed out (copied or viewed; the latest) was published:
 * its stream's stamp and the same instant on the host clock that playback envelopes
 * use ("mach-continuous-ns-v1", the continuous clock; CLOCK_BOOTTIME on Linux), so a
 * host lines frames up with its speech on that one clock. A new call rather than new
 * members of KobalFrameInfo, which KobalFrameView holds by value: a larger
 * KobalFrameInfo would make every 1.0 caller's view too small. */
typedef struct KobalFrameTime {
  uint64_t sequence;
  uint64_t publishedWallNs; /* wall clock, ns since the epoch; 0 unless the frame's own
                               (a later publication replaced the stamp before it was
                               confirmed) */
  uint64_t publishedHostNs; /* the same instant on the host clock; 0 when the other is */
} KobalFrameTime;

/* KOBAL_RECEIVER_NO_FRAME until a frame has been handed out. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverFrameTime(const KobalReceiver* receiver,
                                                                 KobalFrameTime* time);

/* Since 1.1. Waiting in an event loop (poll, epoll, select, GLib, Qt, libuv, asyncio):
 * *descriptor becomes readable when a frame newer than the last one handed out may be
 * there (KOBAL_RECEIVER_EVENT_FRAME), "status.json" has been replaced
 * (KOBAL_RECEIVER_EVENT_STATUS), or the producer's state may have changed: the stream
 * ended, the producer died, or no new frame came for `stallLimitMs`
 * (KOBAL_RECEIVER_EVENT_STATE). The receiver owns the descriptor: do not read or close
 * it. The first call starts a thread of the receiver's own that sleeps until the
 * producer's publication wakes it (at least every 100 ms); later calls answer the same
 * descriptor and ignore the limit. */
enum {
  KOBAL_RECEIVER_EVENT_FRAME = 1,
  KOBAL_RECEIVER_EVENT_STATUS = 2,
  KOBAL_RECEIVER_EVENT_STATE = 4
};
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverWaitDescriptor(KobalReceiver* receiver,
                                                                      int32_t stallLimitMs,
                                                                      int* descriptor);
/* Takes what made the descriptor readable: *events gets the KOBAL_RECEIVER_EVENT_ bits
 * since the last call (0 when none), and the descriptor is not readable again until
 * the next event. Then take the frame with KobalReceiverWaitFrame or
 * KobalReceiverViewFrame with a timeout of 0, the report with KobalReceiverStatus and
 * the state with KobalReceiverProducerState. KOBAL_RECEIVER_INVALID_ARGUMENT before
 * the first KobalReceiverWaitDescriptor. */
KOBAL_RECEIVER_EXPORT KobalReceiverResult KobalReceiverTakeEvents(KobalReceiver* receiver,
                                                                  uint32_t* events);

#ifdef __cplusplus
}
#endif

#endif
