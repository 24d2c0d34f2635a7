#!/usr/bin/env python3
"""The Python package's frame calls against the C calls under them, on a live stream.

    python_receiver_bench.py --build BUILD_DIR [--rounds N] [--sizes 1024,2048]

For each size, the two-process test's producer (BUILD_DIR/tests/receiver/
reader_ipc_producer) publishes frames as fast as it can, and two receivers follow it:
one through the bare C functions called with ctypes and arguments made once (the floor:
the C call itself, with the least a Python caller can spend on it), one through
kobal_receiver. Each round times one call of each case, in shuffled order, each call
with a newer frame already there (the benchmark spins through two producer frames
first) and a timeout of 0, so that no call waits for the producer:

    copy         KobalReceiverWaitFrame into a kept array  | wait_frame(out=kept array)
    copy, new    (the same)                                | wait_frame() (a new array)
    view         KobalReceiverViewFrame                    | view_frame()

Prints the median of each in microseconds and the ratio Python / C, against the
package's goals: a copy within 1.2 times the C call's time, a view within 3 times.
"""
import argparse
import ctypes
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True,
                        help="the release build folder (with the tests' producer)")
    parser.add_argument("--rounds", type=int, default=300,
                        help="rounds per size, one timed call of each case in each")
    parser.add_argument("--sizes", default="1024,2048",
                        help="square frame sizes in pixels, comma-separated")
    return parser.parse_args()


class Producer:
    """reader_ipc_producer on a session of its own, publishing until it is stopped."""

    def __init__(self, build, session, size):
        program = os.path.join(build, "tests/receiver/reader_ipc_producer")
        self.process = subprocess.Popen([program, session, str(size), str(size), str(10**9)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            self.stop()
            sys.exit("python_receiver_bench: the producer did not start")

    def go(self):
        self.process.stdin.write("go\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.kill()
        self.process.wait()


def producer_period(receiver):
    """Seconds from one published frame to the next."""
    first = receiver.view_frame(timeout=10)
    start = time.perf_counter()
    last = first
    for _ in range(30):
        last = receiver.view_frame(timeout=10)
    return (time.perf_counter() - start) / max(1, (last.sequence - first.sequence) // 2)


def spin(seconds):
    """Waits without sleeping: a sleeping core comes back with cold caches and a low
    clock, which would be measured instead of the call."""
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        pass


def measure(kobal_receiver, session, rounds):
    from kobal_receiver import _library

    lib = _library.lib
    api = kobal_receiver.Receiver(session)
    raw = ctypes.c_void_p()
    assert lib.KobalReceiverOpen(session.encode(), ctypes.byref(raw)) == 0
    try:
        # The same kind of memory as the Python side's (numpy's allocation, which asks
        # for huge pages), so that only the calls differ.
        kept = api.new_buffer()
        kept_address = kept.ctypes.data
        info = ctypes.pointer(_library.FrameInfo())
        view = ctypes.pointer(_library.FrameView())
        out = api.new_buffer()
        c_copy = lib.KobalReceiverWaitFrame
        c_view = lib.KobalReceiverViewFrame
        size = api.frame_bytes

        # One call of each a round, each into a destination of its own, written once a
        # round: a buffer written more often would stay in the cache and take the copy
        # faster.
        calls = {
            ("copy", "c"): lambda: c_copy(raw, 0, kept_address, size, info) == 0,
            ("copy", "python"): lambda: api.wait_frame(timeout=0, out=out) is not None,
            ("copy, new", "python"): lambda: api.wait_frame(timeout=0) is not None,
            ("view", "c"): lambda: c_view(raw, 0, view) == 0,
            ("view", "python"): lambda: api.view_frame(timeout=0) is not None,
        }
        order = list(calls)
        pause = 2 * producer_period(api)
        times = {key: [] for key in calls}
        for _ in range(rounds):
            random.shuffle(order)
            for key in order:
                for _attempt in range(10):
                    spin(pause)
                    start = time.perf_counter_ns()
                    handed_out = calls[key]()
                    elapsed = time.perf_counter_ns() - start
                    if handed_out:
                        times[key].append(elapsed)
                        break
        return {key: statistics.median(values) / 1000 for key, values in times.items()}
    finally:
        lib.KobalReceiverClose(raw)
        api.close()


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    # The package from the source tree, over the build's library; no __pycache__ in
    # the source tree.
    os.environ["KOBAL_RECEIVER_LIBRARY"] = os.path.join(build, "receiver/c/libkobal_receiver.so.1")
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(REPOSITORY, "receiver/python"))
    import kobal_receiver

    print(f"{'case':<24}{'C us':>10}{'Python us':>12}{'ratio':>8}{'goal':>8}")
    for size in (int(text) for text in options.sizes.split(",")):
        with tempfile.TemporaryDirectory() as session:
            producer = Producer(build, session, size)
            try:
                producer.go()
                medians = measure(kobal_receiver, session, options.rounds)
            finally:
                producer.stop()
        for name, floor, goal in (("copy", "copy", "1.2"), ("copy, new", "copy", ""),
                                  ("view", "view", "3")):
            c, python = medians[(floor, "c")], medians[(name, "python")]
            print(f"{f'{name} {size}x{size}':<24}{c:>10.1f}{python:>12.1f}{python / c:>8.2f}"
                  f"{goal:>8}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
