// The C interface over the host-side reader: each call translates to the reader's
// C++ objects and back, and no exception leaves it.
#include "kobal/receiver.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "receiver/error.h"
#include "receiver/event_source.h"
#include "receiver/frame_reader.h"
#include "receiver/producer.h"
#include "receiver/status.h"
#include "receiver/stream.h"

// A host's calls land on one heap object that ties an opened session's mapped stream to the
// objects that read its frames, its status and its producer. Calls that wait or allocate run
// inside `guarded`, and both frame calls share `waitFor`, which turns a timeout into a deadline
// and the reader's outcome into a result code. A frame handed out, copied or viewed, leaves its
// sequence and times in `stamp`, which the frame info and the frame time are read from afterwards.
// Open comes first and Close last; events can be taken only once a wait descriptor has been made,
// and a view checked only once one was handed out.
struct KobalReceiver {
  // Takes the opened stream by value and moves it into the member; `frames` and `producer` are
  // then built from that member, not from the emptied parameter. `status` gets a duplicate of the
  // session folder's descriptor.
  explicit KobalReceiver(receiver::Stream opened)
      : stream(std::move(opened)),
        frames(stream),
        status(stream.directory().duplicate()),
        producer(stream) {}

  // Must stay the first member: members are built in declaration order and destroyed in reverse,
  // so the stream exists before its users and outlives them.
  const receiver::Stream stream;  // the others hold it by reference: never moved
  receiver::FrameReader frames;
  receiver::StatusWatch status;
  receiver::ProducerWatch producer;
  // A copy of the latest successful view, kept because KobalReceiverViewIntact is not told which
  // view is meant. Copying a frame out with KobalReceiverWaitFrame neither sets nor clears it.
  std::optional<receiver::FrameView> view;
  receiver::Frame stamp;  // the latest frame's sequence and time; its bytes go elsewhere
  // Null until the first KobalReceiverWaitDescriptor. As the last member it is destroyed first,
  // while the stream it was built on still exists.
  std::unique_ptr<receiver::EventSource> events;
};

namespace {

using Clock = std::chrono::steady_clock;

// The detail of the latest failure on this thread.
thread_local std::string lastDetail;

// Records the detail and hands the result back, so that a failing path can do both in one return
// statement.
KobalReceiverResult failed(KobalReceiverResult result, std::string detail) {
  lastDetail = std::move(detail);
  return result;
}

// Several kinds share one code: the five ways a descriptor can be unusable all become
// KOBAL_RECEIVER_BAD_DESCRIPTOR, and only the error's text, kept by `guarded` as the detail, still
// tells them apart.
KobalReceiverResult resultOf(receiver::ErrorKind kind) {
  switch (kind) {
    case receiver::ErrorKind::sessionMissing: return KOBAL_RECEIVER_NO_SESSION;
    case receiver::ErrorKind::notSessionFolder: return KOBAL_RECEIVER_NOT_A_SESSION;
    case receiver::ErrorKind::descriptorMissing: return KOBAL_RECEIVER_NO_DESCRIPTOR;
    case receiver::ErrorKind::descriptorUnreadable:
    case receiver::ErrorKind::descriptorInvalid:
    case receiver::ErrorKind::descriptorSchema:
    case receiver::ErrorKind::descriptorFile:
    case receiver::ErrorKind::descriptorGeometry: return KOBAL_RECEIVER_BAD_DESCRIPTOR;
    case receiver::ErrorKind::streamUnavailable: return KOBAL_RECEIVER_STREAM_UNAVAILABLE;
    case receiver::ErrorKind::streamMismatch: return KOBAL_RECEIVER_STREAM_MISMATCH;
  }
  // Reached only by a kind that has no case above; a new ErrorKind needs its own case or it is
  // reported as an internal fault.
  return KOBAL_RECEIVER_INTERNAL;
}

// Runs `body`, turning whatever it throws into a result.
template <typename Body>
KobalReceiverResult guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const receiver::ReaderError& error) {
    // The reader's own errors are caught first, since they alone carry a kind that maps to a
    // specific result.
    return failed(resultOf(error.kind()), error.what());
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so this handler has to stand before the general
    // one or running out of memory would be reported as an internal fault.
    return failed(KOBAL_RECEIVER_OUT_OF_MEMORY, "");
  } catch (const std::exception& error) {
    return failed(KOBAL_RECEIVER_INTERNAL, error.what());
  } catch (...) {
    return failed(KOBAL_RECEIVER_INTERNAL, "");
  }
}

// Reads `stamp`, so it may be called only after the new frame's sequence and times are in it. A
// null `info` is accepted for callers that want just the pixels.
void describe(const KobalReceiver& r, KobalFrameInfo* info) {
  if (info == nullptr) return;
  info->sequence = r.stamp.sequence;
  // A stamp that may belong to a later publication is given as 0 rather than as a wrong time.
  info->timestampNs = r.stamp.ownTimestamp ? r.stamp.timestampNs : 0;
  info->framesSkipped = r.frames.framesSkipped();
}

// Waits with the reader's one wait for newer frames, in the interface's terms.
template <typename Wait>
KobalReceiverResult waitFor(KobalReceiver& r, std::int32_t timeoutMs, Wait&& wait) {
  // Refused before `wait` runs, so a negative timeout takes no frame.
  if (timeoutMs < 0) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  // The timeout becomes one fixed deadline here: with 250 the wait gets now + 250 ms, and waking
  // early inside it does not start the time anew. With 0 the deadline is already reached when
  // `wait` is called.
  switch (wait(Clock::now() + std::chrono::milliseconds(timeoutMs))) {
    case receiver::WaitResult::frame: return KOBAL_RECEIVER_OK;
    case receiver::WaitResult::timedOut: return KOBAL_RECEIVER_TIMEOUT;
    case receiver::WaitResult::ended: return KOBAL_RECEIVER_ENDED;
    // Gone and broken go through `failed` because they have something to explain, the process or
    // the file; a timeout or an ordinary end leaves the stored detail as it was.
    case receiver::WaitResult::gone:
      return failed(KOBAL_RECEIVER_GONE, "the producer (process " +
                                             std::to_string(r.stream.descriptor().producerPID) +
                                             ") has exited without ending " + r.stream.path());
    case receiver::WaitResult::broken:
      return failed(KOBAL_RECEIVER_BROKEN, r.stream.path() + " broke");
  }
  return KOBAL_RECEIVER_INTERNAL;
}

}  // namespace

extern "C" {

const char* KobalReceiverResultMessage(KobalReceiverResult result) {
  switch (result) {
    case KOBAL_RECEIVER_OK: return "done";
    case KOBAL_RECEIVER_TIMEOUT: return "no newer frame came within the timeout";
    case KOBAL_RECEIVER_ENDED: return "the stream has ended: no newer frame will come";
    case KOBAL_RECEIVER_INVALID_ARGUMENT: return "an argument is null or out of range";
    case KOBAL_RECEIVER_NO_DESCRIPTOR: return "the session has no stream.json (yet)";
    case KOBAL_RECEIVER_BAD_DESCRIPTOR:
      return "the session's stream.json is not a valid descriptor";
    case KOBAL_RECEIVER_STREAM_UNAVAILABLE:
      return "the frame stream file cannot be opened as a regular file or mapped";
    case KOBAL_RECEIVER_STREAM_MISMATCH: return "the frame stream file differs from stream.json";
    case KOBAL_RECEIVER_BROKEN:
      return "the frame stream is broken: its file shrank, or its sequence is not a producer's";
    case KOBAL_RECEIVER_BUFFER_TOO_SMALL: return "the buffer is smaller than a frame";
    case KOBAL_RECEIVER_NO_STATUS: return "no valid status.json has been read yet";
    case KOBAL_RECEIVER_NO_FRAME: return "no frame has been viewed";
    case KOBAL_RECEIVER_OVERWRITTEN: return "the viewed frame is being overwritten";
    case KOBAL_RECEIVER_OUT_OF_MEMORY: return "out of memory";
    case KOBAL_RECEIVER_INTERNAL: return "an internal fault of the receiver";
    case KOBAL_RECEIVER_NO_SESSION: return "there is no session folder of that name";
    case KOBAL_RECEIVER_NOT_A_SESSION:
      return "the session's name is a link or not a folder, or the folder cannot be opened";
    case KOBAL_RECEIVER_GONE:
      return "the producer has exited without ending the stream: no newer frame will come";
  }
  // A C caller can pass a number that is no enumerator, so there is an answer after the switch
  // too, and the result is never null.
  return "an unknown result";
}

// Points into this thread's own string, which the next recorded failure on the thread replaces; a
// caller that wants to keep the text copies it.
const char* KobalReceiverErrorDetail(void) { return lastDetail.c_str(); }

KobalReceiverResult KobalReceiverOpen(const char* sessionDirectory, KobalReceiver** receiver) {
  if (sessionDirectory == nullptr || receiver == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  *receiver = nullptr;
  // The caller's pointer is already null here and is assigned only after construction has
  // succeeded, so a session that fails to open leaves null behind, never a half-built receiver.
  return guarded([&] {
    *receiver = new KobalReceiver(receiver::Stream::open(sessionDirectory));
    return KOBAL_RECEIVER_OK;
  });
}

// Deleting null does nothing. The mapping goes with the stream, which is why views end here.
void KobalReceiverClose(KobalReceiver* receiver) { delete receiver; }

KobalReceiverResult KobalReceiverGeometry(const KobalReceiver* receiver,
                                          KobalStreamGeometry* geometry) {
  if (receiver == nullptr || geometry == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  const receiver::Descriptor& d = receiver->stream.descriptor();
  *geometry = KobalStreamGeometry{d.width,
                                  d.height,
                                  d.stride,
                                  d.pixelOrder,
                                  d.flipY ? 1u : 0u,
                                  d.producerPID,
                                  receiver->stream.geometry().frameBytes};
  return KOBAL_RECEIVER_OK;
}

KobalReceiverResult KobalReceiverWaitFrame(KobalReceiver* receiver, int32_t timeoutMs, void* buffer,
                                           size_t capacity, KobalFrameInfo* info) {
  if (receiver == nullptr || buffer == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  // Checked before waiting, so a short buffer uses up no frame and the caller can retry with a
  // larger one. For 256 rows of 1024 bytes, 262144 is enough and 262143 is refused.
  if (capacity < receiver->stream.geometry().frameBytes) return KOBAL_RECEIVER_BUFFER_TOO_SMALL;
  return guarded([&] {
    const KobalReceiverResult result = waitFor(*receiver, timeoutMs, [&](Clock::time_point until) {
      // The pixels go straight to the caller's buffer while `stamp` receives the sequence and
      // times. The producer watch is passed along so that the wait can also end because the
      // process has gone.
      return receiver->frames.waitNewestInto(static_cast<std::uint8_t*>(buffer), receiver->stamp,
                                             until, &receiver->producer);
    });
    // `info` is filled only for a frame; after a timeout, an end or an error it keeps what the
    // caller had in it.
    if (result == KOBAL_RECEIVER_OK) describe(*receiver, info);
    return result;
  });
}

KobalReceiverResult KobalReceiverViewFrame(KobalReceiver* receiver, int32_t timeoutMs,
                                           KobalFrameView* view) {
  if (receiver == nullptr || view == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  return guarded([&] {
    // Waiting into a local keeps the previous view and stamp valid when no new frame comes.
    receiver::FrameView found;
    const KobalReceiverResult result = waitFor(*receiver, timeoutMs, [&](Clock::time_point until) {
      return receiver->frames.waitView(found, until, &receiver->producer);
    });
    if (result != KOBAL_RECEIVER_OK) return result;
    receiver->view = found;
    // The same fields that the copying call fills, so KobalReceiverFrameTime answers alike for
    // both. For the stream's third frame the sequence is 6.
    receiver->stamp.sequence = found.sequence;
    receiver->stamp.timestampNs = found.timestampNs;
    receiver->stamp.ownTimestamp = found.ownTimestamp;
    receiver->stamp.hostTimestampNs = found.hostTimestampNs;
    view->bytes = found.bytes;
    // Has to follow the assignments to `stamp`, or the caller would get the previous frame's
    // sequence and time with the new bytes.
    describe(*receiver, &view->info);
    return KOBAL_RECEIVER_OK;
  });
}

KobalReceiverResult KobalReceiverViewIntact(KobalReceiver* receiver) {
  if (receiver == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  if (!receiver->view) return KOBAL_RECEIVER_NO_FRAME;
  if (receiver->frames.stillIntact(*receiver->view)) return KOBAL_RECEIVER_OK;
  // The view is lost either way; this separates a stream that is finished for good from a slot
  // merely reused, after which the next frame can be taken.
  return receiver->frames.broken() || !receiver->stream.intact() ? KOBAL_RECEIVER_BROKEN
                                                                 : KOBAL_RECEIVER_OVERWRITTEN;
}

KobalReceiverResult KobalReceiverStatus(KobalReceiver* receiver, KobalStatusReport* report) {
  if (receiver == nullptr || report == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  return guarded([&] {
    // Polling comes first so that the report is fresh. It may replace the stored status, which is
    // why strings from an earlier report must not be used after this call.
    receiver->status.poll();
    const std::optional<receiver::Status>& s = receiver->status.latest();
    if (!s) return KOBAL_RECEIVER_NO_STATUS;
    *report = KobalStatusReport{s->sessionID.c_str(),      s->buildID.c_str(),
                                s->state.c_str(),          s->errorCode.c_str(),
                                s->streamFile.c_str(),     s->producerPID,
                                s->consecutiveGPUFailures, s->appliedControlSequence,
                                s->presentationGeneration, s->firstFrameSequenceForControl,
                                s->completedFrames,        s->droppedFrames};
    return KOBAL_RECEIVER_OK;
  });
}

KobalReceiverResult KobalReceiverProducerState(KobalReceiver* receiver, int32_t stallLimitMs,
                                               KobalProducerState* state) {
  if (receiver == nullptr || state == nullptr || stallLimitMs < 0) {
    return KOBAL_RECEIVER_INVALID_ARGUMENT;
  }
  return guarded([&] {
    // Asked before the producer's state, because a live process says nothing about a stream that
    // can no longer be read; `state` is left untouched then.
    if (receiver->frames.broken() || !receiver->stream.intact()) return KOBAL_RECEIVER_BROKEN;
    switch (receiver->producer.state(std::chrono::milliseconds(stallLimitMs))) {
      case receiver::ProducerState::running: *state = KOBAL_PRODUCER_RUNNING; break;
      case receiver::ProducerState::stalled: *state = KOBAL_PRODUCER_STALLED; break;
      case receiver::ProducerState::ended: *state = KOBAL_PRODUCER_ENDED; break;
      case receiver::ProducerState::gone: *state = KOBAL_PRODUCER_GONE; break;
      case receiver::ProducerState::failed: *state = KOBAL_PRODUCER_FAILED; break;
    }
    return KOBAL_RECEIVER_OK;
  });
}

KobalReceiverResult KobalReceiverFrameTime(const KobalReceiver* receiver, KobalFrameTime* time) {
  if (receiver == nullptr || time == nullptr) return KOBAL_RECEIVER_INVALID_ARGUMENT;
  const receiver::Frame& stamp = receiver->stamp;
  // 0 is no frame's sequence, since the first frame has 2, so it marks that nothing has been
  // handed out.
  if (stamp.sequence == 0) return KOBAL_RECEIVER_NO_FRAME;
  *time = KobalFrameTime{stamp.sequence, stamp.ownTimestamp ? stamp.timestampNs : 0,
                         stamp.ownTimestamp ? stamp.hostTimestampNs : 0};
  return KOBAL_RECEIVER_OK;
}

KobalReceiverResult KobalReceiverWaitDescriptor(KobalReceiver* receiver, int32_t stallLimitMs,
                                                int* descriptor) {
  if (receiver == nullptr || descriptor == nullptr || stallLimitMs < 0) {
    return KOBAL_RECEIVER_INVALID_ARGUMENT;
  }
  return guarded([&] {
    try {
      // Built once and then reused, so the descriptor stays the same. If building throws, `events`
      // stays null and a later call tries again.
      if (!receiver->events) {
        receiver->events = std::make_unique<receiver::EventSource>(
            receiver->stream, std::chrono::milliseconds(stallLimitMs));
      }
    } catch (const std::system_error& error) {
      return failed(KOBAL_RECEIVER_INTERNAL, error.what());
    }
    *descriptor = receiver->events->descriptor();
    return KOBAL_RECEIVER_OK;
  });
}

KobalReceiverResult KobalReceiverTakeEvents(KobalReceiver* receiver, uint32_t* events) {
  // Without an event source there is nothing to take from, so calling this too early counts as a
  // bad argument.
  if (receiver == nullptr || events == nullptr || !receiver->events) {
    return KOBAL_RECEIVER_INVALID_ARGUMENT;
  }
  *events = receiver->events->take();
  return KOBAL_RECEIVER_OK;
}

}  // extern "C"
