"""Frames of a renderer session as numpy arrays, over the C receiver libkobal_receiver.

    with kobal_receiver.Receiver(session_directory) as receiver:
        frame = receiver.wait_frame(timeout=1.0)   # a copy, or None after the timeout
        view = receiver.view_frame(timeout=1.0)    # read-only, in place
        ... use view.pixels ...
        if view.intact(): ...                      # what was read was that frame

Pixels are (height, width, 4) uint8 arrays in the stream's pixel order ("BGRA" or
"RGBA"), sRGB, row 0 first; `flip_y` says whether the image's top row is the last.
"""
import ctypes
import os

import numpy as np

from . import _library
from ._library import lib

__all__ = ["Receiver", "Frame", "FrameView", "ReceiverError", "StreamEnded"]

from .renderer import *  # noqa: E402,F401,F403  starting and driving the renderer


class ReceiverError(Exception):
    """A result of the C interface other than success; `code` is its number."""

    def __init__(self, code):
        self.code = code
        super().__init__(lib.KobalReceiverResultMessage(code).decode())


class StreamEnded(ReceiverError):
    """The stream has ended and its last frame has been handed out."""


def _check(code):
    if code == _library.ENDED:
        raise StreamEnded(code)
    if code != _library.OK:
        raise ReceiverError(code)


class _Handle:
    """The C receiver, closed once neither the Receiver nor any view needs it."""

    def __init__(self, directory):
        self.pointer = ctypes.c_void_p()
        _check(lib.KobalReceiverOpen(os.fsencode(directory), ctypes.byref(self.pointer)))
        self.views = 0  # views taken; only the latest can be asked whether it is intact

    def __del__(self):
        if getattr(self, "pointer", None):
            lib.KobalReceiverClose(self.pointer)


class Frame:
    """A frame copied out of the stream: `pixels` is the receiver's no more."""

    def __init__(self, info, pixels):
        self.sequence = info.sequence
        self.timestamp_ns = info.timestampNs or None
        self.frames_skipped = info.framesSkipped
        self.pixels = pixels


class FrameView:
    """A frame where it lies in the stream: `pixels` is read-only and is the frame only
    as long as intact() says so after reading it."""

    def __init__(self, handle, info, pixels):
        self._handle = handle
        self._number = handle.views
        self.sequence = info.sequence
        self.frames_skipped = info.framesSkipped
        self.pixels = pixels

    def intact(self):
        """Whether everything read from `pixels` so far was this frame's."""
        if self._number != self._handle.views:
            return False
        code = lib.KobalReceiverViewIntact(self._handle.pointer)
        if code == _library.OVERWRITTEN:
            return False
        _check(code)
        return True


class Receiver:
    def __init__(self, session_directory):
        self._open = _Handle(session_directory)
        g = _library.Geometry()
        _check(lib.KobalReceiverGeometry(self._handle.pointer, ctypes.byref(g)))
        self.width, self.height, self.stride = g.width, g.height, g.stride
        self.pixel_order = "BGRA" if g.pixelOrder == 1 else "RGBA"
        self.flip_y = bool(g.flipY)
        self.producer_pid = g.producerPID
        self.frame_bytes = g.frameBytes

    def close(self):
        """Gives up the receiver; views still held keep the stream mapped."""
        self._open = None

    @property
    def _handle(self):
        if self._open is None:
            raise ValueError("the receiver is closed")
        return self._open

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _pixels(self, rows):
        """(height, width, 4) over `rows`, one of `height` rows of `stride` bytes."""
        return rows.reshape(self.height, self.stride)[:, : self.width * 4].reshape(
            self.height, self.width, 4)

    def _timeout_ms(self, timeout):
        return max(0, min(int(timeout * 1000), 2**31 - 1))

    def wait_frame(self, timeout=1.0):
        """The next newer frame as a copy, or None when none came within `timeout`
        seconds. Raises StreamEnded after the last frame, ReceiverError otherwise."""
        buffer = np.empty(self.frame_bytes, dtype=np.uint8)
        info = _library.FrameInfo()
        code = lib.KobalReceiverWaitFrame(self._handle.pointer, self._timeout_ms(timeout),
                                          buffer.ctypes.data, buffer.nbytes, ctypes.byref(info))
        if code == _library.TIMEOUT:
            return None
        _check(code)
        return Frame(info, self._pixels(buffer))

    def view_frame(self, timeout=1.0):
        """The next newer frame in place, or None when none came within `timeout`."""
        view = _library.FrameView()
        code = lib.KobalReceiverViewFrame(self._handle.pointer, self._timeout_ms(timeout),
                                          ctypes.byref(view))
        if code == _library.TIMEOUT:
            return None
        _check(code)
        self._handle.views += 1
        memory = (ctypes.c_uint8 * self.frame_bytes).from_address(
            ctypes.addressof(view.bytes.contents))
        memory._handle = self._handle  # the mapping lives as long as the array
        rows = np.ctypeslib.as_array(memory)
        rows.flags.writeable = False
        return FrameView(self._handle, view.info, self._pixels(rows))

    def status(self):
        """The latest valid status report as a dict, or None before the first."""
        report = _library.StatusReport()
        code = lib.KobalReceiverStatus(self._handle.pointer, ctypes.byref(report))
        if code == _library.NO_STATUS:
            return None
        _check(code)
        result = {}
        for name, _ in _library.StatusReport._fields_:
            value = getattr(report, name)
            result[name] = value.decode() if isinstance(value, bytes) else value
        return result

    def producer_state(self, stall_limit=1.0):
        """"running", "stalled" (no frame for longer than `stall_limit` seconds),
        "ended" or "gone"."""
        state = ctypes.c_int()
        _check(lib.KobalReceiverProducerState(self._handle.pointer,
                                              self._timeout_ms(stall_limit),
                                              ctypes.byref(state)))
        return _library.PRODUCER_STATES[state.value]
