"""The Python package as a host installs it, following the two-process test's producer,
which fills every 8-byte word of frame n with n: follow_pattern.c's checks, through
the package's calls.

    follow_pattern.py SESSION_DIR FRAMES HEADER

HEADER is the kit's kobal/receiver.h, whose codes the package's constants must match.
Prints "library PATH" and "open" once the stream is open, then takes frames, copied
into a kept buffer and viewed in place by turns, until the stream ends, and prints
"read R skipped S overwritten O last L". Exit status 0 when every check held; 1 with
a line on standard error for each that did not.
"""
import re
import sys
import tempfile
import time

import numpy as np

import kobal_receiver
from kobal_receiver import ProducerState, Result

faults = []


def expect(condition, what, detail=""):
    """Reports `what` (with `detail`, of its first time only) unless `condition`."""
    if not condition and what not in faults:
        faults.append(what)
        print(f"follow_pattern.py: {what}{detail}", file=sys.stderr, flush=True)


def header_codes(header, enum_name, prefix):
    """{NAME: number} of the C enum `enum_name`, its members' names without `prefix`."""
    text = open(header).read()
    body = re.search(r"typedef enum " + enum_name + r" \{(.*?)\}", text, re.S).group(1)
    return {name: int(number)
            for name, number in re.findall(prefix + r"(\w+) = (\d+)", body)}


def check_constants(header):
    expect(header_codes(header, "KobalReceiverResult", "KOBAL_RECEIVER_") ==
           {member.name: member.value for member in Result},
           "Result differs from KobalReceiverResult")
    states = header_codes(header, "KobalProducerState", "KOBAL_PRODUCER_")
    expect(states == {state.name: number for number, state in
                      enumerate(kobal_receiver._library.PRODUCER_STATES)},
           "ProducerState differs from KobalProducerState")
    for member in ProducerState:
        expect(member == member.name.lower() and f"{member}" == member.name.lower(),
               f"ProducerState.{member.name} is not the string {member.name.lower()}")


def check_unopened():
    with tempfile.TemporaryDirectory() as empty:
        try:
            kobal_receiver.Receiver(empty)
            expect(False, "a folder without stream.json opened")
        except kobal_receiver.ReceiverError as error:
            expect(error.code is Result.NO_DESCRIPTOR and "stream.json" in str(error),
                   f"a folder without stream.json: {error.code!r} {error}")


def check_refused_buffers(receiver):
    """Arrays that wait_frame(out=...) must refuse before it takes a frame."""
    shape = receiver.buffer_shape
    read_only = receiver.new_buffer()
    read_only.flags.writeable = False
    wide = np.empty((shape[0], shape[1] * 2, 4), dtype=np.uint8)
    refused = {
        "a list": [0] * receiver.frame_bytes,
        "another dtype of as many bytes": np.empty((shape[0], shape[1]), dtype=np.uint32),
        "a read-only array": read_only,
        "a strided view": wide[:, ::2],
    }
    if receiver.stride != 4 * receiver.width:
        refused["the image's shape, for padded rows"] = np.empty(
            (receiver.height, receiver.width, 4), dtype=np.uint8)
    for what, out in refused.items():
        try:
            receiver.wait_frame(timeout=0, out=out)
            expect(False, f"wait_frame took {what} as out")
        except (TypeError, ValueError):
            pass


def pattern_fault(pixels, sequence):
    words = np.ascontiguousarray(pixels).reshape(-1).view(np.uint64)
    return None if np.all(words == sequence // 2) else "a pixel word is not the frame's number"


def follow(receiver):
    buffer = receiver.new_buffer()
    copy = np.empty((receiver.height, receiver.width, 4), dtype=np.uint8)
    read = skipped = overwritten = last = stamped = 0
    opened_ns = time.time_ns()
    previous_view = frame = None
    for turn in range(10**9):
        try:
            if turn % 2 == 0:
                frame = receiver.wait_frame(timeout=60, out=buffer)
                if frame is None:
                    break
                expect(np.shares_memory(frame.pixels, buffer),
                       "wait_frame(out=...) did not hand out a view of out")
                expect(not buffer[:, receiver.width:].any(), "row padding is not zero")
                pixels = frame.pixels
            else:
                frame = receiver.view_frame(timeout=60)
                if frame is None:
                    break
                expect(not frame.pixels.flags.writeable, "a view's pixels are writeable")
                np.copyto(copy, frame.pixels)
                if previous_view is not None:
                    expect(not previous_view.intact(), "an older view says it is intact")
                previous_view = frame
                if not frame.intact():
                    overwritten += 1
                    continue
                pixels = copy
        except kobal_receiver.StreamEnded:
            break
        expect(frame.sequence > last and frame.sequence % 2 == 0, "the sequence went back")
        expect(pixels.shape == (receiver.height, receiver.width, 4), "pixels of another shape")
        why = pattern_fault(pixels, frame.sequence)
        expect(why is None, why, f" (frame {frame.sequence})")
        if frame.timestamp_ns is not None:
            stamped += 1
            expect(opened_ns - 60 * 10**9 < frame.timestamp_ns <= time.time_ns(),
                   "a frame's timestamp is not near now", f" ({frame.timestamp_ns})")
        last = frame.sequence
        skipped = frame.frames_skipped
        read += 1
    expect(frame is not None, "no frame within 60 s")
    expect(stamped > 0, "no frame carried its timestamp")
    return read, skipped, overwritten, last


def main():
    session, frames, header = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    print(f"library {kobal_receiver.library_path}", flush=True)
    check_constants(header)
    check_unopened()
    with kobal_receiver.Receiver(session) as receiver:
        check_refused_buffers(receiver)
        print("open", flush=True)
        read, skipped, overwritten, last = follow(receiver)
        state = receiver.producer_state(stall_limit=1.0)
        expect(state is ProducerState.ENDED, f"the producer is {state!r} after the end")
        status = receiver.status()
        # Its last report may come after the stream's end: only the session's is checked.
        expect(status is not None and status["sessionID"] == "ipc-session", f"status {status}")
    expect(last == 2 * frames, f"the last frame was {last}")
    print(f"read {read} skipped {skipped} overwritten {overwritten} last {last}", flush=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
