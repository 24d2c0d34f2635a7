"""Frames of a renderer session as numpy arrays, over the C receiver libkobal_receiver.

    with kobal_receiver.Receiver(session_directory) as receiver:
        buffer = receiver.new_buffer()
        frame = receiver.wait_frame(timeout=1.0, out=buffer)  # None after the timeout
        view = receiver.view_frame(timeout=1.0)               # read-only, in place
        picture = view.pixels.copy()
        if view.intact(): ...                                 # picture is that frame

Pixels are (height, width, 4) uint8 arrays in the stream's pixel order ("BGRA" or
"RGBA"), sRGB, row 0 first; `flip_y` says whether the image's top row is the last.
Failures raise ReceiverError, whose `code` is a Result; the end of the stream raises
StreamEnded. `library_path` is the C library in use; _library.py says how it is found
(the environment variable KOBAL_RECEIVER_LIBRARY first).

A Receiver is used by one thread at a time; receivers are independent of each other.
"""
import ctypes
import os

import numpy as np

from . import _library
from ._library import ProducerState, Result, lib

__all__ = ["Receiver", "Frame", "FrameView", "ReceiverError", "StreamEnded", "Result",
           "ProducerState", "library_path"]
__version__ = "1.0.0"

library_path = _library.path

# Looked up once: the frame calls run at the frame rate.
_TIMEOUT = int(Result.TIMEOUT)
_wait_frame = lib.KobalReceiverWaitFrame
_view_frame = lib.KobalReceiverViewFrame
_view_intact = lib.KobalReceiverViewIntact

from .renderer import *  # noqa: E402,F401,F403  starting and driving the renderer
from .renderer import __all__ as _renderer_names  # noqa: E402

__all__ += _renderer_names


class ReceiverError(Exception):
    """A result of the C interface other than success: `code` is its Result (a plain
    int for a code this package does not know), the message the library's sentence."""

    def __init__(self, code):
        self.code = _library.result(code)
        super().__init__(lib.KobalReceiverResultMessage(code).decode())


class StreamEnded(ReceiverError):
    """The stream has ended and its last frame has been handed out."""


def _raise(code):
    if code == Result.ENDED:
        raise StreamEnded(code)
    raise ReceiverError(code)


def _check(code):
    if code != Result.OK:
        _raise(code)


def _timeout_ms(seconds):
    """Seconds as the C interface's milliseconds: at least 0, at most its int32."""
    return max(0, min(int(seconds * 1000), 2**31 - 1))


class _Handle:
    """The C receiver, closed once neither its Receiver nor any view's pixels need it."""

    def __init__(self, directory):
        self.pointer = ctypes.c_void_p()
        _check(lib.KobalReceiverOpen(os.fsencode(directory), ctypes.byref(self.pointer)))
        self.views = 0  # views taken; only the latest can be asked whether it is intact

    def __del__(self):
        if getattr(self, "pointer", None):
            lib.KobalReceiverClose(self.pointer)


class Frame:
    """A frame copied out of the stream.

    sequence        even; the n-th frame of the stream has 2n
    timestamp_ns    when the renderer published it, wall clock (time.time_ns()), or
                    None when the stream no longer held the frame's own time
    frames_skipped  frames published since the receiver opened that it never handed
                    out, this one's predecessors included
    pixels          (height, width, 4) uint8: the receiver's no more
    """

    __slots__ = ("sequence", "timestamp_ns", "frames_skipped", "pixels")

    def __init__(self, sequence, timestamp_ns, frames_skipped, pixels):
        self.sequence = sequence
        self.timestamp_ns = timestamp_ns or None
        self.frames_skipped = frames_skipped
        self.pixels = pixels

    def __repr__(self):
        return f"<{type(self).__name__} {self.sequence}>"


class FrameView(Frame):
    """A frame where it lies in the stream, with Frame's fields. `pixels` is read-only
    and is the frame only as long as intact() says so after reading it: the renderer
    goes on writing."""

    __slots__ = ("_handle", "_number")

    def __init__(self, handle, sequence, timestamp_ns, frames_skipped, pixels):
        # Frame's fields set here rather than through Frame.__init__: a view is taken
        # at the frame rate, and a second call is a good part of its cost.
        self.sequence = sequence
        self.timestamp_ns = timestamp_ns or None
        self.frames_skipped = frames_skipped
        self.pixels = pixels
        self._handle = handle
        self._number = handle.views

    def intact(self):
        """Whether everything read from `pixels` so far was this frame's. Only the
        receiver's latest view can be; an older one answers False."""
        if self._number != self._handle.views:
            return False
        code = _view_intact(self._handle.pointer)
        if code == Result.OVERWRITTEN:
            return False
        _check(code)
        return True


class Receiver:
    """The frames, status and producer of one session, opened from its directory.

    Raises ReceiverError when the session cannot be opened: with code
    Result.NO_DESCRIPTOR until the renderer has described its stream (try again).

    width, height   pixels
    stride          bytes from one row to the next: 4 * width, rounded up to 256
    pixel_order     "BGRA" or "RGBA"
    flip_y          True when the image's top row is the frame's last
    producer_pid    the renderer's process
    frame_bytes     height * stride
    buffer_shape    (height, stride // 4, 4): what wait_frame(out=...) fills; the same
                    as (height, width, 4) when the width is a multiple of 64
    """

    def __init__(self, session_directory):
        self._open = _Handle(session_directory)
        g = _library.Geometry()
        _check(lib.KobalReceiverGeometry(self._open.pointer, ctypes.byref(g)))
        self.width, self.height, self.stride = g.width, g.height, g.stride
        self.pixel_order = _library.PIXEL_ORDERS[g.pixelOrder]
        self.flip_y = bool(g.flipY)
        self.producer_pid = g.producerPID
        self.frame_bytes = g.frameBytes
        self.buffer_shape = (g.height, g.stride // 4, 4)
        # Kept across calls: what the C calls fill, and the pointers handed to them.
        self._info = _library.FrameInfo()
        self._info_pointer = ctypes.pointer(self._info)
        self._view = _library.FrameView()
        self._view_pointer = ctypes.pointer(self._view)
        # The view's pixels over each address a view has had: the three frame slots of
        # the mapping, which stays until the C receiver is closed.
        self._slots = {}

    def close(self):
        """Gives up the receiver; views still held keep the stream mapped."""
        self._open = None
        self._slots = {}

    @property
    def _handle(self):
        return self._open or self._closed()

    @staticmethod
    def _closed():
        raise ValueError("the receiver is closed")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def new_buffer(self):
        """A new array of buffer_shape, for wait_frame(out=...)."""
        return np.empty(self.buffer_shape, dtype=np.uint8)

    def _checked_out(self, out):
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        if out.dtype != np.uint8 or out.shape != self.buffer_shape:
            raise ValueError(f"out must be uint8 of shape {self.buffer_shape} "
                             f"(Receiver.new_buffer()), not {out.dtype} {out.shape}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be C-contiguous and writeable")
        return out

    def _pixels(self, rows):
        """The (height, width, 4) image in `rows` of buffer_shape."""
        return rows if self.width * 4 == self.stride else rows[:, : self.width]

    def wait_frame(self, timeout=1.0, out=None):
        """The next frame newer than the last one handed out, copied, or None when none
        came within `timeout` seconds (0: do not wait).

        With `out` (an array of buffer_shape, uint8, C-contiguous, see new_buffer()) the
        frame is copied straight into it and its pixels are a view of it; without, into
        a new array each time, which costs as much as the copy again. Raises
        StreamEnded after the last frame, ReceiverError otherwise."""
        handle = self._open or self._closed()
        out = self.new_buffer() if out is None else self._checked_out(out)
        code = _wait_frame(handle.pointer, _timeout_ms(timeout), out.ctypes.data,
                           self.frame_bytes, self._info_pointer)
        if code:
            if code == _TIMEOUT:
                return None
            _raise(code)
        info = self._info
        return Frame(info.sequence, info.timestampNs, info.framesSkipped, self._pixels(out))

    def view_frame(self, timeout=1.0):
        """The next frame newer than the last one handed out, in place, or None when
        none came within `timeout` seconds. Earlier views are no longer intact. Raises
        as wait_frame does."""
        handle = self._open or self._closed()
        code = _view_frame(handle.pointer, _timeout_ms(timeout), self._view_pointer)
        if code:
            if code == _TIMEOUT:
                return None
            _raise(code)
        handle.views += 1
        view = self._view
        pixels = self._slots.get(view.bytes)
        if pixels is None:
            pixels = self._slot_pixels(handle, view.bytes)
        # A view of its own for each frame: what one caller does to its array's shape
        # or flags does not reach another's.
        return FrameView(handle, view.sequence, view.timestampNs, view.framesSkipped,
                         pixels.view())

    def _slot_pixels(self, handle, address):
        memory = (ctypes.c_uint8 * self.frame_bytes).from_address(address)
        memory._handle = handle  # the mapping lives as long as any array over it
        rows = np.frombuffer(memory, dtype=np.uint8).reshape(self.buffer_shape)
        rows.flags.writeable = False
        if len(self._slots) >= 8:  # only a remapped stream moves the slots
            self._slots.clear()
        pixels = self._slots[address] = self._pixels(rows)
        return pixels

    def status(self):
        """The latest valid status report as a dict of the C report's fields (strings
        decoded), or None before the first."""
        report = _library.StatusReport()
        code = lib.KobalReceiverStatus(self._handle.pointer, ctypes.byref(report))
        if code == Result.NO_STATUS:
            return None
        _check(code)
        fields = {}
        for name, _ in _library.StatusReport._fields_:
            value = getattr(report, name)
            fields[name] = value.decode() if isinstance(value, bytes) else value
        return fields

    def producer_state(self, stall_limit=1.0):
        """The producer's ProducerState now: RUNNING, STALLED (no frame for longer than
        `stall_limit` seconds), ENDED or GONE."""
        state = ctypes.c_int()
        _check(lib.KobalReceiverProducerState(self._handle.pointer, _timeout_ms(stall_limit),
                                              ctypes.byref(state)))
        return _library.producer_state(state.value)
