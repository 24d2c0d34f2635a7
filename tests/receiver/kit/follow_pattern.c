/* A host built against the installed receiver kit alone: it follows the stream of
 * the two-process test's producer, which fills every 8-byte word of frame n with n,
 * and checks every frame it accepts, copied and viewed in place by turns.
 *
 *   follow_pattern SESSION_DIR FRAMES
 *
 * Prints "open" once the stream is open, then follows it until it ends, and prints
 * "read R skipped S last L". Exit status 0 when every frame was intact and the last
 * one was frame FRAMES; 1 with a line on standard error otherwise. */
#include <kobal/receiver.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Why the frame of `sequence` in `bytes` is not frame sequence / 2, or null. */
static const char* fault(const KobalStreamGeometry* g, const uint8_t* bytes, uint64_t sequence) {
  const uint64_t n = sequence / 2;
  for (uint32_t row = 0; row < g->height; ++row) {
    const uint8_t* line = bytes + (size_t)row * g->stride;
    for (size_t offset = 0; offset < (size_t)g->width * 4; offset += sizeof n) {
      uint64_t word;
      memcpy(&word, line + offset, sizeof word);
      if (word != n) return "a pixel word is not the frame's number";
    }
    for (size_t offset = (size_t)g->width * 4; offset < g->stride; ++offset) {
      if (line[offset] != 0) return "row padding is not zero";
    }
  }
  return NULL;
}

static int fail(const char* what, KobalReceiverResult result) {
  fprintf(stderr, "follow_pattern: %s: %s\n", what, KobalReceiverResultMessage(result));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: follow_pattern SESSION_DIR FRAMES\n");
    return 2;
  }
  const uint64_t frames = strtoull(argv[2], NULL, 10);
  KobalReceiver* receiver = NULL;
  KobalReceiverResult result = KobalReceiverOpen(argv[1], &receiver);
  if (result != KOBAL_RECEIVER_OK) return fail("open", result);
  KobalStreamGeometry g;
  result = KobalReceiverGeometry(receiver, &g);
  if (result != KOBAL_RECEIVER_OK) return fail("geometry", result);
  uint8_t* buffer = malloc(g.frameBytes);
  uint8_t* copy = malloc(g.frameBytes);
  if (buffer == NULL || copy == NULL) return 1;
  printf("open\n");
  fflush(stdout);

  uint64_t read = 0, last = 0, skipped = 0, faulty = 0, overwritten = 0;
  for (uint64_t turn = 0;; ++turn) {
    KobalFrameInfo info;
    const uint8_t* bytes = buffer;
    if (turn % 2 == 0) {
      result = KobalReceiverWaitFrame(receiver, 60000, buffer, g.frameBytes, &info);
    } else {
      KobalFrameView view;
      result = KobalReceiverViewFrame(receiver, 60000, &view);
      if (result == KOBAL_RECEIVER_OK) {
        memcpy(copy, view.bytes, g.frameBytes);
        const KobalReceiverResult intact = KobalReceiverViewIntact(receiver);
        if (intact == KOBAL_RECEIVER_OVERWRITTEN) {
          ++overwritten;
          continue;
        }
        if (intact != KOBAL_RECEIVER_OK) return fail("view", intact);
        info = view.info;
        bytes = copy;
      }
    }
    if (result == KOBAL_RECEIVER_ENDED) break;
    if (result != KOBAL_RECEIVER_OK) return fail("frame", result);
    const char* why =
        info.sequence <= last ? "the sequence went back" : fault(&g, bytes, info.sequence);
    if (why != NULL && faulty++ == 0) {
      fprintf(stderr, "follow_pattern: frame %" PRIu64 ": %s\n", info.sequence, why);
    }
    last = info.sequence;
    skipped = info.framesSkipped;
    ++read;
  }
  KobalProducerState state;
  result = KobalReceiverProducerState(receiver, 1000, &state);
  if (result != KOBAL_RECEIVER_OK) return fail("producer state", result);
  KobalReceiverClose(receiver);
  free(buffer);
  free(copy);
  printf("read %" PRIu64 " skipped %" PRIu64 " overwritten %" PRIu64 " last %" PRIu64 "\n", read,
         skipped, overwritten, last);
  return faulty == 0 && last == 2 * frames && state == KOBAL_PRODUCER_ENDED ? 0 : 1;
}
