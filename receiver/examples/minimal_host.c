/* A minimal host: copies every newer frame of a session until its stream ends.
 *
 *   minimal_host SESSION_DIR
 *
 * Waits up to 30 s for the renderer to describe its stream in SESSION_DIR, then takes
 * frames (waiting up to 10 s for each) until the stream ends, and prints
 * "frames N skipped S last L": the frames taken, those published that it never took,
 * and the last one's sequence. Exit status 0 once the stream has ended, 1 on an
 * error, 2 for a wrong command line. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <kobal/receiver.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static KobalReceiverResult open_session(const char* session, KobalReceiver** receiver) {
  KobalReceiverResult result = KOBAL_RECEIVER_NO_DESCRIPTOR;
  for (int tries = 0; tries < 3000 && result == KOBAL_RECEIVER_NO_DESCRIPTOR; ++tries) {
    result = KobalReceiverOpen(session, receiver);
    if (result == KOBAL_RECEIVER_NO_DESCRIPTOR) nanosleep(&(struct timespec){0, 10000000}, NULL);
  }
  return result;
}

int main(int argc, char** argv) {
  if (argc != 2 || strcmp(argv[1], "--help") == 0) {
    fprintf(argc == 2 ? stdout : stderr, "usage: minimal_host SESSION_DIR\n");
    return argc == 2 ? 0 : 2;
  }
  KobalReceiver* receiver;
  KobalReceiverResult result = open_session(argv[1], &receiver);
  if (result != KOBAL_RECEIVER_OK) {
    fprintf(stderr, "minimal_host: %s\n", KobalReceiverResultMessage(result));
    return 1;
  }
  KobalStreamGeometry g;
  KobalReceiverGeometry(receiver, &g);
  void* frame = malloc(g.frameBytes);
  KobalFrameInfo info, last = {0};
  uint64_t frames = 0;
  while (frame != NULL && (result = KobalReceiverWaitFrame(receiver, 10000, frame, g.frameBytes,
                                                           &info)) == KOBAL_RECEIVER_OK) {
    /* g.height rows of g.stride bytes, in g.pixelOrder, published at info.timestampNs */
    last = info;
    ++frames;
  }
  if (frame == NULL) result = KOBAL_RECEIVER_OUT_OF_MEMORY;
  if (result == KOBAL_RECEIVER_ENDED) {
    printf("frames %" PRIu64 " skipped %" PRIu64 " last %" PRIu64 "\n", frames, last.framesSkipped,
           last.sequence);
  } else {
    fprintf(stderr, "minimal_host: %s\n", KobalReceiverResultMessage(result));
  }
  free(frame);
  KobalReceiverClose(receiver);
  return result == KOBAL_RECEIVER_ENDED ? 0 : 1;
}
