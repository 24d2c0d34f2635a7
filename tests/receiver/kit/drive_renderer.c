/* A host built against the installed kit alone that starts the installed renderer,
 * shows the avatar until a frame comes, speaks once and stops it; or, when its own
 * name is not the host's, waits for the renderer to refuse it.
 *
 *   drive_renderer BUNDLE show|refused
 *
 * Prints "session DIR", then "frame SEQUENCE" (show), and last "end REASON STATUS
 * SIGNAL" with the renderer's log tail after it. Exit status 0 when the renderer
 * ended as the mode expects; 1 with a line on standard error otherwise. */
#define _POSIX_C_SOURCE 200809L

#include <kobal/receiver.h>
#include <kobal/renderer.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int fail(const char* what, int result) {
  fprintf(stderr, "%s: %d (%s)\n", what, result, KobalRendererLastError());
  return 1;
}

static void sleepMs(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static void printEnd(const KobalRenderer* renderer, const KobalRendererEnd* end) {
  printf("end %d %d %d\n", (int)end->reason, end->exitStatus, end->signal);
  char tail[65536 + 1024];
  if (KobalRendererLogTail(renderer, tail, sizeof tail, NULL) == KOBAL_RENDERER_OK) {
    fputs(tail, stdout);
  }
}

static int show(KobalRenderer* renderer) {
  KobalReceiver* receiver = NULL;
  for (int tries = 0; tries < 6000; ++tries) {
    const KobalReceiverResult opened =
        KobalReceiverOpen(KobalRendererSessionDirectory(renderer), &receiver);
    if (opened == KOBAL_RECEIVER_OK) break;
    if (opened != KOBAL_RECEIVER_NO_DESCRIPTOR) return fail("open", opened);
    sleepMs(10);
  }
  if (receiver == NULL) return fail("no stream.json within 60 s", 0);
  KobalAvatarControl control;
  KobalRendererDefaultControl(&control);
  control.presentationActive = 1;
  control.emotion = "happy";
  uint64_t sequence = 0;
  KobalRendererResult sent = KobalRendererSendControl(renderer, &control, &sequence);
  if (sent != KOBAL_RENDERER_OK || sequence != 1) return fail("control", sent);
  KobalStreamGeometry g;
  KobalReceiverGeometry(receiver, &g);
  void* frame = malloc(g.frameBytes);
  KobalFrameInfo info;
  const KobalReceiverResult got =
      KobalReceiverWaitFrame(receiver, 60000, frame, g.frameBytes, &info);
  free(frame);
  KobalReceiverClose(receiver);
  if (got != KOBAL_RECEIVER_OK) return fail("frame", got);
  printf("frame %" PRIu64 "\n", info.sequence);
  KobalPlayback speech = {1, 1, 1, 0.5, 1, {0.5, 0, 0, 0, 0}, KobalRendererHostClockNs()};
  sent = KobalRendererSendPlayback(renderer, &speech, &sequence);
  if (sent != KOBAL_RENDERER_OK || sequence != 1) return fail("playback", sent);
  KobalRendererEnd end;
  const KobalRendererResult stopped = KobalRendererStop(renderer, 60000, &end);
  if (stopped != KOBAL_RENDERER_OK) return fail("stop", stopped);
  printEnd(renderer, &end);
  if (access(KobalRendererSessionDirectory(renderer), F_OK) == 0) {
    return fail("the session directory is still there", 0);
  }
  return end.reason == KOBAL_RENDERER_END_SHUTDOWN && end.exitStatus == 0 ? 0 : 1;
}

static int refused(KobalRenderer* renderer) {
  KobalRendererEnd end;
  for (int tries = 0; tries < 6000; ++tries) {
    const KobalRendererResult polled = KobalRendererPoll(renderer, &end);
    if (polled == KOBAL_RENDERER_OK) {
      printEnd(renderer, &end);
      return 0;
    }
    if (polled != KOBAL_RENDERER_RUNNING) return fail("poll", polled);
    sleepMs(10);
  }
  return fail("the renderer did not stop within 60 s", 0);
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: drive_renderer BUNDLE show|refused", 0);
  const char* arguments[] = {"--width", "64", "--height", "48", "--fps", "30"};
  KobalRendererOptions options;
  KobalRendererDefaultOptions(&options);
  options.bundle = argv[1];
  options.arguments = arguments;
  options.argumentCount = sizeof arguments / sizeof *arguments;
  KobalRenderer* renderer = NULL;
  const KobalRendererResult started = KobalRendererStart(&options, &renderer);
  if (started != KOBAL_RENDERER_OK) return fail("start", started);
  printf("session %s\n", KobalRendererSessionDirectory(renderer));
  fflush(stdout);
  const int status = strcmp(argv[2], "show") == 0 ? show(renderer) : refused(renderer);
  KobalRendererClose(renderer);
  return status;
}
