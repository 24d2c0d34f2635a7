"""The C interface of libkobal_receiver (kobal/receiver.h) for ctypes: its codes, its
structures, its functions, and where the library is found.

The library is the first of these that is there:

1. the file that the environment variable KOBAL_RECEIVER_LIBRARY names: whoever sets
   it means that one library (a sanitized build, a build tree), so it wins over
   everything, and when it cannot be loaded the import fails instead of quietly
   taking another;
2. the library laid out with this package: `cmake --install` puts both under one
   prefix and writes the library's path relative to the package into _location.py,
   so a package installed that way uses the library it came with, whatever else the
   machine has;
3. the library in the libdir of pkg-config's "kobal-receiver" (PKG_CONFIG_PATH): a
   package installed with pip into a virtual environment has no library beside it,
   and pkg-config is how the same host finds the kit for its C code;
4. libkobal_receiver.so.1 where the dynamic loader looks (LD_LIBRARY_PATH, the
   system's folders), for a kit installed into a system prefix.
"""
import ctypes
import enum
import os
import subprocess

from . import _location

SONAME = "libkobal_receiver.so.1"
ENVIRONMENT_VARIABLE = "KOBAL_RECEIVER_LIBRARY"


class Result(enum.IntEnum):
    """KobalReceiverResult: what a call of the C interface answered. A code that a
    newer library adds and this table lacks reaches Python as a plain int."""

    OK = 0
    TIMEOUT = 1  # no newer frame within the timeout
    ENDED = 2  # the stream has ended; no newer frame will come
    INVALID_ARGUMENT = 3
    NO_DESCRIPTOR = 4  # "stream.json" is not there (yet)
    BAD_DESCRIPTOR = 5
    STREAM_UNAVAILABLE = 6
    STREAM_MISMATCH = 7
    BROKEN = 8  # the stream file shrank, or its sequence is not a producer's
    BUFFER_TOO_SMALL = 9
    NO_STATUS = 10  # no valid "status.json" has been read yet
    NO_FRAME = 11
    OVERWRITTEN = 12  # the viewed frame's slot is being written again
    OUT_OF_MEMORY = 13
    INTERNAL = 14
    NO_SESSION = 15  # no session folder of that name
    NOT_A_SESSION = 16  # the name is a link, not a folder, or cannot be opened
    GONE = 17  # the producer's process has exited without ending the stream


def result(code):
    """`code` as a Result member, or as the int itself when it is not one."""
    try:
        return Result(code)
    except ValueError:
        return code


class ProducerState(str, enum.Enum):
    """KobalProducerState. Members are strings as well ("running" ...), so they compare
    equal to, print and format as their names in lower case."""

    RUNNING = "running"  # alive, and a frame came within the stall limit
    STALLED = "stalled"  # alive, but no frame for longer than the stall limit
    ENDED = "ended"  # the stream says that no frame will follow
    GONE = "gone"  # the producer's process has exited without ending the stream
    FAILED = "failed"  # alive, but its latest report is "failed"

    __str__ = str.__str__
    __format__ = str.__format__


# KobalProducerState's numbers, in order.
PRODUCER_STATES = (ProducerState.RUNNING, ProducerState.STALLED, ProducerState.ENDED,
                   ProducerState.GONE, ProducerState.FAILED)


def producer_state(number):
    """KobalProducerState `number` as a ProducerState, or as the int itself."""
    return PRODUCER_STATES[number] if 0 <= number < len(PRODUCER_STATES) else number

PIXEL_ORDERS = {1: "BGRA", 2: "RGBA"}


class Geometry(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("stride", ctypes.c_uint32), ("pixelOrder", ctypes.c_uint32),
                ("flipY", ctypes.c_uint32), ("producerPID", ctypes.c_int32),
                ("frameBytes", ctypes.c_uint64)]


class FrameInfo(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint64), ("timestampNs", ctypes.c_uint64),
                ("framesSkipped", ctypes.c_uint64)]


class FrameView(ctypes.Structure):
    # KobalFrameView with its KobalFrameInfo member spelled out in place (the same
    # layout: a pointer, then three 64-bit fields), so that reading a field does not
    # build a nested structure object; the address reads as an int.
    _fields_ = [("bytes", ctypes.c_void_p)] + FrameInfo._fields_


class StatusReport(ctypes.Structure):
    _fields_ = [("sessionID", ctypes.c_char_p), ("buildID", ctypes.c_char_p),
                ("state", ctypes.c_char_p), ("errorCode", ctypes.c_char_p),
                ("streamFile", ctypes.c_char_p), ("producerPID", ctypes.c_int32),
                ("consecutiveGPUFailures", ctypes.c_uint32),
                ("appliedControlSequence", ctypes.c_uint64),
                ("presentationGeneration", ctypes.c_uint64),
                ("firstFrameSequenceForControl", ctypes.c_uint64),
                ("completedFrames", ctypes.c_uint64), ("droppedFrames", ctypes.c_uint64)]


def _pkg_config_libdir():
    try:
        found = subprocess.run(["pkg-config", "--variable=libdir", "kobal-receiver"],
                               capture_output=True, text=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    libdir = found.stdout.strip()
    return libdir if found.returncode == 0 and libdir else None


def _candidates(tried):
    """The paths to try, in the order of the module's docstring; what finds none says
    so in `tried`."""
    if _location.LIBRARY is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        yield os.path.normpath(os.path.join(here, _location.LIBRARY))
    libdir = _pkg_config_libdir()
    if libdir is None:
        tried.append("pkg-config: no kobal-receiver")
    else:
        yield os.path.join(os.path.normpath(libdir), SONAME)
    yield SONAME  # the dynamic loader's search


def _open():
    """The loaded library and its path."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        try:
            return ctypes.CDLL(named), named
        except OSError as error:
            raise ImportError(f"{ENVIRONMENT_VARIABLE}={named}: {error}") from None
    tried = []
    for path in _candidates(tried):
        if os.path.isabs(path) and not os.path.exists(path):
            tried.append(f"no {path}")
            continue
        try:
            return ctypes.CDLL(path), path
        except OSError as error:
            tried.append(str(error))
    raise ImportError(f"{SONAME} not found ({'; '.join(tried)}); set {ENVIRONMENT_VARIABLE} "
                      "to its path or PKG_CONFIG_PATH to the kit's lib/pkgconfig")


def _declare(library):
    result_type = ctypes.c_int
    handle = ctypes.c_void_p
    signatures = {
        "KobalReceiverResultMessage": (ctypes.c_char_p, [result_type]),
        "KobalReceiverOpen": (result_type, [ctypes.c_char_p, ctypes.POINTER(handle)]),
        "KobalReceiverClose": (None, [handle]),
        "KobalReceiverGeometry": (result_type, [handle, ctypes.POINTER(Geometry)]),
        "KobalReceiverWaitFrame": (result_type, [handle, ctypes.c_int32, ctypes.c_void_p,
                                                 ctypes.c_size_t, ctypes.POINTER(FrameInfo)]),
        "KobalReceiverViewFrame": (result_type, [handle, ctypes.c_int32,
                                                 ctypes.POINTER(FrameView)]),
        "KobalReceiverViewIntact": (result_type, [handle]),
        "KobalReceiverStatus": (result_type, [handle, ctypes.POINTER(StatusReport)]),
        "KobalReceiverProducerState": (result_type, [handle, ctypes.c_int32,
                                                     ctypes.POINTER(ctypes.c_int)]),
    }
    for name, (restype, argtypes) in signatures.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise ImportError(f"{library._name} has no {name}: not the receiver kit's "
                              "library, or an older one") from None
        function.restype = restype
        function.argtypes = argtypes
    return library


lib, path = _open()
_declare(lib)
