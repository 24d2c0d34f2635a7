#!/usr/bin/env python3
"""Follows a running show and writes its frames as PNG files.

    follow_show.py SESSION_DIR OUT_DIR [--seconds N] [--every K] [--frames M] [--view]

Waits up to 30 s for the renderer to describe its stream in SESSION_DIR, then takes
every newer frame until the stream ends, N seconds (default 10) have passed or M PNG
files (default: no limit) have been written, and writes every K-th frame taken
(default 30) as OUT_DIR/frame-SEQUENCE.png: RGBA, top row first. With --view, frames
are read in place and kept only when they were still intact after the copy. Prints
one line per PNG and a last line with the figures; exit status 0 when a PNG was
written, 1 otherwise.
"""
import argparse
import os
import struct
import sys
import time
import zlib

import numpy as np

import kobal_receiver
from kobal_receiver import Result


def write_png(path, rgba):
    height, width, _ = rgba.shape
    rows = b"".join(b"\x00" + rgba[row].tobytes() for row in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def upright_rgba(receiver, pixels):
    """The frame as presented: R,G,B,A channels, top row first."""
    if receiver.pixel_order == "BGRA":
        pixels = pixels[..., [2, 1, 0, 3]]
    if receiver.flip_y:
        pixels = pixels[::-1]
    return np.ascontiguousarray(pixels)


def open_session(directory, limit):
    while True:
        try:
            return kobal_receiver.Receiver(directory)
        except kobal_receiver.ReceiverError as error:
            if error.code != Result.NO_DESCRIPTOR or time.monotonic() >= limit:
                raise
        time.sleep(0.01)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("session", metavar="SESSION_DIR", help="the renderer's session folder")
    parser.add_argument("out", metavar="OUT_DIR", help="where the PNG files go (made if missing)")
    parser.add_argument("--seconds", type=float, default=10, metavar="N",
                        help="stop after N seconds (default 10)")
    parser.add_argument("--every", type=int, default=30, metavar="K",
                        help="write every K-th frame taken (default 30)")
    parser.add_argument("--frames", type=int, default=0, metavar="M",
                        help="stop after M PNG files (default 0: no limit)")
    parser.add_argument("--view", action="store_true",
                        help="read frames in place, keeping those still intact after the copy")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)

    receiver = open_session(options.session, time.monotonic() + 30)
    end = time.monotonic() + options.seconds
    taken = written = torn = 0
    last = 0
    buffer = receiver.new_buffer()  # every copied frame goes here: no new array each time
    with receiver:
        while time.monotonic() < end and (options.frames == 0 or written < options.frames):
            try:
                if options.view:
                    view = receiver.view_frame(timeout=0.2)
                    pixels = None if view is None else view.pixels.copy()
                    if view is not None and not view.intact():
                        torn += 1
                        continue
                    frame = view
                else:
                    frame = receiver.wait_frame(timeout=0.2, out=buffer)
                    pixels = None if frame is None else frame.pixels
            except kobal_receiver.StreamEnded:
                break
            if frame is None:
                continue
            if frame.sequence <= last or frame.sequence % 2 != 0:
                sys.exit(f"follow_show: frame sequence {frame.sequence} after {last}")
            last = frame.sequence
            taken += 1
            if (taken - 1) % options.every == 0:
                path = os.path.join(options.out, f"frame-{frame.sequence}.png")
                write_png(path, upright_rgba(receiver, pixels))
                written += 1
                print(f"frame {frame.sequence} {path}", flush=True)
        state = receiver.producer_state(stall_limit=1.0)
    print(f"taken {taken} written {written} overwritten {torn} last {last} "
          f"producer {state}", flush=True)
    return 0 if written > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
