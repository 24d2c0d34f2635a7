// The C interface over the kit's control of the renderer: each call translates to
// receiver::Renderer and the message builders and back, and no exception leaves it.
#include "kobal/renderer.h"

#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "receiver/control_error.h"
#include "receiver/host_clock.h"
#include "receiver/messages.h"
#include "receiver/renderer.h"
#include "receiver/renderer_folders.h"
#include "receiver/stale_sessions.h"

// The handle that C callers hold: KobalRendererStart makes it with new and KobalRendererClose
// deletes it. Whichever of poll or stop first learns how the renderer ended fills `end`, and
// nothing replaces it afterwards, so later calls report the same end.
struct KobalRenderer {
  explicit KobalRenderer(receiver::RendererOptions options) : renderer(std::move(options)) {}
  receiver::Renderer renderer;
  std::optional<receiver::RendererEnd> end;  // once it has ended
};

namespace {

// Each thread has its own text, so a failure on one thread does not overwrite a message another is
// about to read. KobalRendererLastError hands out a pointer into this string, which holds only
// until the next guarded call on the same thread.
thread_local std::string lastError;

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. A kind without a case comes out as KOBAL_RENDERER_INTERNAL.
KobalRendererResult resultOf(receiver::ControlErrorKind kind) {
  switch (kind) {
    case receiver::ControlErrorKind::noHome: return KOBAL_RENDERER_NO_HOME;
    case receiver::ControlErrorKind::folder: return KOBAL_RENDERER_FOLDER;
    case receiver::ControlErrorKind::sessionExists: return KOBAL_RENDERER_SESSION_EXISTS;
    case receiver::ControlErrorKind::noLauncher: return KOBAL_RENDERER_NO_LAUNCHER;
    case receiver::ControlErrorKind::noRunner: return KOBAL_RENDERER_NO_RUNNER;
    case receiver::ControlErrorKind::cannotStart: return KOBAL_RENDERER_CANNOT_START;
    case receiver::ControlErrorKind::badText: return KOBAL_RENDERER_BAD_TEXT;
  }
  return KOBAL_RENDERER_INTERNAL;
}

// Runs `body`, turning whatever it throws into a result and the thread's last error.
template <typename Body>
KobalRendererResult guarded(Body&& body) noexcept {
  try {
    // Cleared first so that the text belongs to this call: it is empty after success, after
    // running out of memory and after an unknown exception. A call that refuses its arguments
    // before it gets here leaves the earlier text standing.
    lastError.clear();
    return body();
  } catch (const receiver::ControlError& error) {
    // Copying the message can itself run out of memory. The handlers below do not catch what this
    // handler throws, so without the inner try the exception would meet noexcept and end the
    // process. With it the caller loses the text but still gets the result for the error's kind.
    try {
      lastError = error.what();
    } catch (...) {
    }
    return resultOf(error.kind());
  } catch (const std::bad_alloc&) {
    return KOBAL_RENDERER_OUT_OF_MEMORY;
  } catch (...) {
    return KOBAL_RENDERER_INTERNAL;
  }
}

// Only null selects the fallback; an empty string is passed on as it is.
std::string orDefault(const char* text, const char* fallback) {
  return text != nullptr ? text : fallback;
}

// Leaves `sequence` alone: on the sending path the caller learns the number from sendControl,
// while KobalRendererControlText sets its own. Numbers are copied unchecked, and a null text
// becomes the default named on its line.
receiver::AvatarControl controlOf(const KobalAvatarControl& c) {
  receiver::AvatarControl control;
  control.yaw = c.yaw;
  control.pitch = c.pitch;
  control.roll = c.roll;
  control.framing = orDefault(c.framing, "portrait");
  control.zoomRatio = c.zoomRatio;
  // The C flags are integers, and any nonzero value counts as true: 2 means the same as 1.
  control.reducesMotion = c.reducesMotion != 0;
  control.presentationActive = c.presentationActive != 0;
  control.presentationGeneration = c.presentationGeneration;
  control.blinkRequest = c.blinkRequest;
  control.clip = orDefault(c.clip, "idle");
  control.emotion = orDefault(c.emotion, "neutral");
  control.finalWinkRequest = c.finalWinkRequest;
  control.skyEvening = c.skyEvening != 0;
  control.pokeRequest = c.pokeRequest;
  return control;
}

// As with controlOf, `sequence` is left for the caller to set or for sendPlayback to report.
receiver::PlaybackState playbackOf(const KobalPlayback& p) {
  receiver::PlaybackState playback;
  playback.presentationGeneration = p.presentationGeneration;
  playback.playbackGeneration = p.playbackGeneration;
  playback.active = p.active != 0;
  playback.level = p.level;
  // Without the flag the optional stays empty, which differs from five visemes of zero, and
  // whatever p.visemes holds is ignored.
  if (p.hasVisemes != 0) {
    // The values are matched by position, so their order here must follow the order of the members
    // in receiver::Visemes.
    playback.visemes = receiver::Visemes{p.visemes.open, p.visemes.wide, p.visemes.round,
                                         p.visemes.closed, p.visemes.labiodental};
  }
  playback.sourceSampleHostNs = p.sourceSampleHostNs;
  return playback;
}

// Hands `text` out as the text functions do.
KobalRendererResult handOut(const std::string& text, char* buffer, std::size_t capacity,
                            std::size_t* length) {
  // The length is reported before the capacity is checked, so a caller can pass a null buffer,
  // read the length from the KOBAL_RENDERER_BUFFER_TOO_SMALL answer and call again with length + 1
  // bytes.
  if (length != nullptr) *length = text.size();
  // The length leaves out the terminating zero but the buffer must hold it: a text of 3 bytes
  // needs a capacity of 4, and a capacity of 3 is refused. Nothing is written to a buffer that is
  // too small.
  if (buffer == nullptr || capacity <= text.size()) return KOBAL_RENDERER_BUFFER_TOO_SMALL;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return KOBAL_RENDERER_OK;
}

// `end` may be null for callers who want only the result code. Exit status and signal are copied
// whatever the reason is.
void describe(const receiver::RendererEnd& ended, KobalRendererEnd* end) {
  if (end == nullptr) return;
  end->exitStatus = ended.status.code;
  end->signal = ended.status.signal;
  switch (ended.reason) {
    case receiver::EndReason::shutdown: end->reason = KOBAL_RENDERER_END_SHUTDOWN; break;
    case receiver::EndReason::refusedHost: end->reason = KOBAL_RENDERER_END_REFUSED_HOST; break;
    case receiver::EndReason::ended: end->reason = KOBAL_RENDERER_END_ENDED; break;
    case receiver::EndReason::killed: end->reason = KOBAL_RENDERER_END_KILLED; break;
  }
}

// Checks for null only, because building a std::string from a null pointer is undefined; empty
// strings pass.
bool validSession(const char* sessionID, const char* revision) {
  return sessionID != nullptr && revision != nullptr;
}

}  // namespace

extern "C" {

// Returns string literals, so the caller frees nothing and may keep the pointer.
const char* KobalRendererResultMessage(KobalRendererResult result) {
  switch (result) {
    case KOBAL_RENDERER_OK: return "success";
    case KOBAL_RENDERER_INVALID_ARGUMENT: return "an argument is null or out of range";
    case KOBAL_RENDERER_NO_HOME: return "this user has no entry in the password database";
    case KOBAL_RENDERER_FOLDER:
      return "a folder of the renderer's cannot be made or opened (something else, or a link, "
             "stands where it belongs)";
    case KOBAL_RENDERER_SESSION_EXISTS: return "the session directory exists already";
    case KOBAL_RENDERER_NO_LAUNCHER: return "the bundle holds no executable renderer-launcher";
    case KOBAL_RENDERER_NO_RUNNER: return "the sandbox runner beside the bundle is missing";
    case KOBAL_RENDERER_CANNOT_START: return "the renderer could not be started";
    case KOBAL_RENDERER_NOT_READING: return "the renderer no longer reads its input";
    case KOBAL_RENDERER_BAD_TEXT: return "a text is not valid UTF-8 or a number is not finite";
    case KOBAL_RENDERER_RUNNING: return "the renderer has not ended yet";
    case KOBAL_RENDERER_BUFFER_TOO_SMALL: return "the buffer is too small for the text";
    case KOBAL_RENDERER_OUT_OF_MEMORY: return "out of memory";
    case KOBAL_RENDERER_INTERNAL: return "an internal fault of the kit";
  }
  // Reached when C code passes a number that matches no enumerator.
  return "an unknown result";
}

const char* KobalRendererLastError(void) { return lastError.c_str(); }

// Zeroing leaves the bundle null, so KobalRendererStart refuses these options until the caller has
// set it. A null argument list with a count of 0 is accepted there.
void KobalRendererDefaultOptions(KobalRendererOptions* options) {
  if (options == nullptr) return;
  *options = KobalRendererOptions{};
  options->hideWindows = 1;
}

KobalRendererResult KobalRendererStart(const KobalRendererOptions* options,
                                       KobalRenderer** renderer) {
  // A null argument list is accepted only with a count of 0. When this check fails, `*renderer` is
  // not touched.
  if (options == nullptr || renderer == nullptr || options->bundle == nullptr ||
      (options->arguments == nullptr && options->argumentCount != 0)) {
    return KOBAL_RENDERER_INVALID_ARGUMENT;
  }
  *renderer = nullptr;
  // The out pointer is null by now and is set only after the constructor has finished, so a
  // failure in here leaves the caller with null and nothing to close.
  return guarded([&] {
    receiver::RendererOptions o;
    o.bundle = options->bundle;
    o.sessionID = orDefault(options->sessionID, "");
    // Build ID and revision are assigned only when given, so that the defaults of
    // receiver::RendererOptions stand otherwise.
    if (options->buildID != nullptr) o.buildID = options->buildID;
    if (options->revision != nullptr) o.revision = options->revision;
    o.hostPID = options->hostPID;
    o.hideWindows = options->hideWindows != 0;
    // probeDenied alone decides whether there is a probe; a probeReport without it is ignored.
    if (options->probeDenied != nullptr) {
      o.probe = receiver::IsolationProbe{options->probeDenied, orDefault(options->probeReport, "")};
    }
    for (std::size_t i = 0; i < options->argumentCount; ++i) {
      // Tested before the handle is made, so a null among the arguments starts nothing. This
      // return passes through guarded and so leaves an empty last error.
      if (options->arguments[i] == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
      o.arguments.emplace_back(options->arguments[i]);
    }
    o.outputFile = orDefault(options->outputFile, "");
    *renderer = new KobalRenderer(std::move(o));
    return KOBAL_RENDERER_OK;
  });
}

// Null is accepted, as delete ignores it. The handle and the pointers got from
// KobalRendererSessionDirectory and KobalRendererSessionID must not be used afterwards.
void KobalRendererClose(KobalRenderer* renderer) {
  try {
    delete renderer;
  } catch (...) {  // the destructor does not throw; nothing may leave here all the same
  }
}

// Hands out a pointer and not a copy, so a caller who needs the text after KobalRendererClose must
// copy it first. A null handle gives an empty string.
const char* KobalRendererSessionDirectory(const KobalRenderer* renderer) {
  return renderer != nullptr ? renderer->renderer.sessionDirectory().c_str() : "";
}

const char* KobalRendererSessionID(const KobalRenderer* renderer) {
  return renderer != nullptr ? renderer->renderer.sessionID().c_str() : "";
}

int32_t KobalRendererProcessID(const KobalRenderer* renderer) {
  return renderer != nullptr ? renderer->renderer.pid() : 0;
}

// The texts stay null here, and controlOf later turns them into "portrait", "idle" and "neutral".
// The zoom ratio and the generation have no such fallback, so their starting value of 1 is set
// here.
void KobalRendererDefaultControl(KobalAvatarControl* control) {
  if (control == nullptr) return;
  *control = KobalAvatarControl{};
  control->zoomRatio = 1;
  control->presentationGeneration = 1;
}

uint64_t KobalRendererHostClockNs(void) { return receiver::hostClockNs(); }

KobalRendererResult KobalRendererSendControl(KobalRenderer* renderer,
                                             const KobalAvatarControl* control,
                                             uint64_t* sequence) {
  if (renderer == nullptr || control == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    const std::uint64_t sent = renderer->renderer.sendControl(controlOf(*control));
    // Written on failure too: a caller who gets KOBAL_RENDERER_NOT_READING finds 0 here. If
    // sendControl throws, the variable keeps its old value.
    if (sequence != nullptr) *sequence = sent;
    // Sequence 0 is the sign that the message was not taken, so it is no valid number for a sent
    // one.
    return sent != 0 ? KOBAL_RENDERER_OK : KOBAL_RENDERER_NOT_READING;
  });
}

// Follows the same rules as KobalRendererSendControl, including the 0 left in `sequence` when the
// renderer no longer reads.
KobalRendererResult KobalRendererSendPlayback(KobalRenderer* renderer,
                                              const KobalPlayback* playback, uint64_t* sequence) {
  if (renderer == nullptr || playback == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    const std::uint64_t sent = renderer->renderer.sendPlayback(playbackOf(*playback));
    if (sequence != nullptr) *sequence = sent;
    return sent != 0 ? KOBAL_RENDERER_OK : KOBAL_RENDERER_NOT_READING;
  });
}

// The line is checked for null and nothing else before it goes to the renderer.
KobalRendererResult KobalRendererSendLine(KobalRenderer* renderer, const char* line) {
  if (renderer == nullptr || line == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    return renderer->renderer.sendLine(line) ? KOBAL_RENDERER_OK : KOBAL_RENDERER_NOT_READING;
  });
}

KobalRendererResult KobalRendererFlush(KobalRenderer* renderer) {
  if (renderer == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded(
      [&] { return renderer->renderer.flush() ? KOBAL_RENDERER_OK : KOBAL_RENDERER_NOT_READING; });
}

// Builds the text without a handle and sends nothing, so session, revision and sequence all come
// from the caller. The text goes out by handOut's rules.
KobalRendererResult KobalRendererControlText(const char* sessionID, const char* revision,
                                             uint64_t sequence, const KobalAvatarControl* control,
                                             char* buffer, size_t capacity, size_t* length) {
  if (!validSession(sessionID, revision) || control == nullptr) {
    return KOBAL_RENDERER_INVALID_ARGUMENT;
  }
  return guarded([&] {
    receiver::AvatarControl c = controlOf(*control);
    // Set after the conversion, since controlOf does not fill it in.
    c.sequence = sequence;
    return handOut(receiver::controlText(sessionID, revision, c), buffer, capacity, length);
  });
}

KobalRendererResult KobalRendererShutdownText(const char* sessionID, const char* revision,
                                              uint64_t sequence, char* buffer, size_t capacity,
                                              size_t* length) {
  if (!validSession(sessionID, revision)) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    return handOut(receiver::shutdownText(sessionID, revision, sequence), buffer, capacity, length);
  });
}

// Takes no revision, unlike the control and shutdown texts, and so checks the session by itself
// and not through validSession.
KobalRendererResult KobalRendererPlaybackText(const char* sessionID, uint64_t sequence,
                                              const KobalPlayback* playback, char* buffer,
                                              size_t capacity, size_t* length) {
  if (sessionID == nullptr || playback == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    receiver::PlaybackState p = playbackOf(*playback);
    p.sequence = sequence;
    return handOut(receiver::envelopeText(sessionID, p), buffer, capacity, length);
  });
}

const char* KobalRendererEndMessage(KobalRendererEndReason reason) {
  switch (reason) {
    case KOBAL_RENDERER_END_SHUTDOWN: return receiver::describe(receiver::EndReason::shutdown);
    case KOBAL_RENDERER_END_REFUSED_HOST:
      return receiver::describe(receiver::EndReason::refusedHost);
    case KOBAL_RENDERER_END_ENDED: return receiver::describe(receiver::EndReason::ended);
    case KOBAL_RENDERER_END_KILLED: return receiver::describe(receiver::EndReason::killed);
  }
  return "an unknown end";
}

// Asks without stopping anything: KOBAL_RENDERER_RUNNING means that `end` was not written. Once an
// end is known, later calls answer from the handle.
KobalRendererResult KobalRendererPoll(KobalRenderer* renderer, KobalRendererEnd* end) {
  if (renderer == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    if (!renderer->end) {
      if (!renderer->renderer.poll()) return KOBAL_RENDERER_RUNNING;
      renderer->end = renderer->renderer.end();
    }
    describe(*renderer->end, end);
    return KOBAL_RENDERER_OK;
  });
}

// Records no end in the handle; a later poll or stop has to learn it.
KobalRendererResult KobalRendererShutdown(KobalRenderer* renderer) {
  if (renderer == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    return renderer->renderer.shutdown() ? KOBAL_RENDERER_OK : KOBAL_RENDERER_NOT_READING;
  });
}

KobalRendererResult KobalRendererStop(KobalRenderer* renderer, int32_t deadlineMs,
                                      KobalRendererEnd* end) {
  // A deadline of 0 is allowed; only negative ones are refused.
  if (renderer == nullptr || deadlineMs < 0) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    // Also after a poll saw it end: the rest of its group and the session go now.
    receiver::RendererEnd ended = renderer->renderer.stop(std::chrono::milliseconds(deadlineMs));
    // An end already seen by a poll is kept, so that poll and stop report the same one and this
    // call's value is used only when none was known.
    if (!renderer->end) renderer->end = std::move(ended);
    describe(*renderer->end, end);
    return KOBAL_RENDERER_OK;
  });
}

// The text is built anew at each call, so a length learned from one call need not fit the next; a
// caller should be ready to retry.
KobalRendererResult KobalRendererLogTail(const KobalRenderer* renderer, char* buffer,
                                         size_t capacity, size_t* length) {
  if (renderer == nullptr) return KOBAL_RENDERER_INVALID_ARGUMENT;
  return guarded([&] {
    std::string text;
    for (const std::string& line : renderer->renderer.logLines(receiver::LogPart::tail)) {
      // Every line gets a newline, the last one too: the lines "a" and "b" give 4 bytes and need a
      // buffer of 5. With no lines the text is empty and still needs 1 byte.
      text += line;
      text += '\n';
    }
    return handOut(text, buffer, capacity, length);
  });
}

// Needs no handle. The count is written only when the sweep returns, so after a failure `removed`
// keeps its old value.
KobalRendererResult KobalRendererRemoveStaleSessions(size_t* removed) {
  return guarded([&] {
    const receiver::StaleSweep sweep = receiver::removeStaleSessions(
        receiver::openRendererFolder(receiver::rendererFolders().sessionsFolder));
    if (removed != nullptr) *removed = sweep.removed.size();
    return KOBAL_RENDERER_OK;
  });
}

}  // extern "C"
