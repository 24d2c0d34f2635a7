"""The C interface of libkobal_receiver (kobal/receiver.h), declared for ctypes."""
import ctypes
import os

from . import _location

OK, TIMEOUT, ENDED = 0, 1, 2
BROKEN, NO_STATUS, OVERWRITTEN = 8, 10, 12

PRODUCER_STATES = ("running", "stalled", "ended", "gone", "failed")


class Geometry(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("stride", ctypes.c_uint32), ("pixelOrder", ctypes.c_uint32),
                ("flipY", ctypes.c_uint32), ("producerPID", ctypes.c_int32),
                ("frameBytes", ctypes.c_uint64)]


class FrameInfo(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint64), ("timestampNs", ctypes.c_uint64),
                ("framesSkipped", ctypes.c_uint64)]


class FrameView(ctypes.Structure):
    _fields_ = [("bytes", ctypes.POINTER(ctypes.c_uint8)), ("info", FrameInfo)]


class StatusReport(ctypes.Structure):
    _fields_ = [("sessionID", ctypes.c_char_p), ("buildID", ctypes.c_char_p),
                ("state", ctypes.c_char_p), ("errorCode", ctypes.c_char_p),
                ("streamFile", ctypes.c_char_p), ("producerPID", ctypes.c_int32),
                ("consecutiveGPUFailures", ctypes.c_uint32),
                ("appliedControlSequence", ctypes.c_uint64),
                ("presentationGeneration", ctypes.c_uint64),
                ("firstFrameSequenceForControl", ctypes.c_uint64),
                ("completedFrames", ctypes.c_uint64), ("droppedFrames", ctypes.c_uint64)]


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    library = ctypes.CDLL(os.path.normpath(os.path.join(here, _location.LIBRARY)))
    result = ctypes.c_int
    handle = ctypes.c_void_p
    signatures = {
        "KobalReceiverResultMessage": (ctypes.c_char_p, [result]),
        "KobalReceiverOpen": (result, [ctypes.c_char_p, ctypes.POINTER(handle)]),
        "KobalReceiverClose": (None, [handle]),
        "KobalReceiverGeometry": (result, [handle, ctypes.POINTER(Geometry)]),
        "KobalReceiverWaitFrame": (result, [handle, ctypes.c_int32, ctypes.c_void_p,
                                            ctypes.c_size_t, ctypes.POINTER(FrameInfo)]),
        "KobalReceiverViewFrame": (result, [handle, ctypes.c_int32,
                                            ctypes.POINTER(FrameView)]),
        "KobalReceiverViewIntact": (result, [handle]),
        "KobalReceiverStatus": (result, [handle, ctypes.POINTER(StatusReport)]),
        "KobalReceiverProducerState": (result, [handle, ctypes.c_int32,
                                                ctypes.POINTER(ctypes.c_int)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


lib = _load()
