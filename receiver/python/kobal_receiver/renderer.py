"""Starting and driving the renderer from Python, over libkobal_receiver (kobal/renderer.h).

    with kobal_receiver.Renderer(bundle, arguments=["--width", "256"]) as renderer:
        sequence = renderer.send_control(presentation_active=True, emotion="happy")
        with kobal_receiver.Receiver(renderer.session_directory) as receiver: ...
        end = renderer.stop(timeout=10.0)   # end.reason: "shutdown", "refused-host", ...

docs/messages.md, installed with the kit, says what every member of the control
message and the playback envelope means.
"""
import ctypes
import os

from ._library import lib

__all__ = ["Renderer", "RendererError", "RendererEnd", "control_text", "shutdown_text",
           "playback_text", "host_clock_ns", "remove_stale_sessions"]

OK, NOT_READING, RUNNING, BUFFER_TOO_SMALL = 0, 8, 10, 11
END_REASONS = ("shutdown", "refused-host", "ended", "killed")


class _Options(ctypes.Structure):
    _fields_ = [("bundle", ctypes.c_char_p), ("sessionID", ctypes.c_char_p),
                ("buildID", ctypes.c_char_p), ("revision", ctypes.c_char_p),
                ("hostPID", ctypes.c_int32), ("hideWindows", ctypes.c_int32),
                ("probeDenied", ctypes.c_char_p), ("probeReport", ctypes.c_char_p),
                ("arguments", ctypes.POINTER(ctypes.c_char_p)),
                ("argumentCount", ctypes.c_size_t), ("outputFile", ctypes.c_char_p)]


class _Control(ctypes.Structure):
    _fields_ = [("yaw", ctypes.c_double), ("pitch", ctypes.c_double),
                ("roll", ctypes.c_double), ("framing", ctypes.c_char_p),
                ("zoomRatio", ctypes.c_double), ("reducesMotion", ctypes.c_int32),
                ("presentationActive", ctypes.c_int32),
                ("presentationGeneration", ctypes.c_uint64),
                ("blinkRequest", ctypes.c_uint64), ("clip", ctypes.c_char_p),
                ("emotion", ctypes.c_char_p), ("finalWinkRequest", ctypes.c_uint64),
                ("skyEvening", ctypes.c_int32), ("pokeRequest", ctypes.c_uint64)]


class _Visemes(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double)
                for name in ("open", "wide", "round", "closed", "labiodental")]


class _Playback(ctypes.Structure):
    _fields_ = [("presentationGeneration", ctypes.c_uint64),
                ("playbackGeneration", ctypes.c_uint64), ("active", ctypes.c_int32),
                ("level", ctypes.c_double), ("hasVisemes", ctypes.c_int32),
                ("visemes", _Visemes), ("sourceSampleHostNs", ctypes.c_uint64)]


class _End(ctypes.Structure):
    _fields_ = [("exitStatus", ctypes.c_int32), ("signal", ctypes.c_int32),
                ("reason", ctypes.c_int)]


def _declare():
    result, handle, size = ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t
    text = [ctypes.c_char_p, size, ctypes.POINTER(size)]
    signatures = {
        "KobalRendererResultMessage": (ctypes.c_char_p, [result]),
        "KobalRendererLastError": (ctypes.c_char_p, []),
        "KobalRendererStart": (result, [ctypes.POINTER(_Options), ctypes.POINTER(handle)]),
        "KobalRendererClose": (None, [handle]),
        "KobalRendererSessionDirectory": (ctypes.c_char_p, [handle]),
        "KobalRendererSessionID": (ctypes.c_char_p, [handle]),
        "KobalRendererProcessID": (ctypes.c_int32, [handle]),
        "KobalRendererDefaultControl": (None, [ctypes.POINTER(_Control)]),
        "KobalRendererHostClockNs": (ctypes.c_uint64, []),
        "KobalRendererSendControl": (result, [handle, ctypes.POINTER(_Control),
                                              ctypes.POINTER(ctypes.c_uint64)]),
        "KobalRendererSendPlayback": (result, [handle, ctypes.POINTER(_Playback),
                                               ctypes.POINTER(ctypes.c_uint64)]),
        "KobalRendererSendLine": (result, [handle, ctypes.c_char_p]),
        "KobalRendererFlush": (result, [handle]),
        "KobalRendererControlText": (result, [ctypes.c_char_p, ctypes.c_char_p,
                                              ctypes.c_uint64, ctypes.POINTER(_Control)] + text),
        "KobalRendererShutdownText": (result, [ctypes.c_char_p, ctypes.c_char_p,
                                               ctypes.c_uint64] + text),
        "KobalRendererPlaybackText": (result, [ctypes.c_char_p, ctypes.c_uint64,
                                               ctypes.POINTER(_Playback)] + text),
        "KobalRendererEndMessage": (ctypes.c_char_p, [ctypes.c_int]),
        "KobalRendererPoll": (result, [handle, ctypes.POINTER(_End)]),
        "KobalRendererShutdown": (result, [handle]),
        "KobalRendererStop": (result, [handle, ctypes.c_int32, ctypes.POINTER(_End)]),
        "KobalRendererLogTail": (result, [handle] + text),
        "KobalRendererRemoveStaleSessions": (result, [ctypes.POINTER(size)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


_declare()


class RendererError(Exception):
    """A result of the C interface other than success; `code` is its number, the text
    names what was found ("no renderer at ...")."""

    def __init__(self, code):
        self.code = code
        detail = lib.KobalRendererLastError().decode(errors="replace")
        super().__init__(detail or lib.KobalRendererResultMessage(code).decode())


def _check(code):
    if code != OK:
        raise RendererError(code)


class RendererEnd:
    """How the renderer ended: its exit status (None after a signal), the signal
    (None after an exit), and the reason, one of END_REASONS."""

    def __init__(self, end):
        self.exit_status = end.exitStatus if end.signal == 0 else None
        self.signal = end.signal or None
        self.reason = END_REASONS[end.reason]
        self.message = lib.KobalRendererEndMessage(end.reason).decode()

    def __repr__(self):
        return "RendererEnd(%s, exit_status=%r, signal=%r)" % (self.reason, self.exit_status,
                                                              self.signal)


def _encoded(text):
    return None if text is None else os.fsencode(text)


def _control(fields):
    control = _Control()
    lib.KobalRendererDefaultControl(ctypes.byref(control))
    for name, value in fields.items():
        key = {"presentation_active": "presentationActive", "zoom_ratio": "zoomRatio",
               "reduces_motion": "reducesMotion", "blink_request": "blinkRequest",
               "presentation_generation": "presentationGeneration",
               "final_wink_request": "finalWinkRequest", "sky_evening": "skyEvening",
               "poke_request": "pokeRequest"}.get(name, name)
        if key not in dict(_Control._fields_):
            raise TypeError("a control message has no member %r" % name)
        setattr(control, key, value.encode() if isinstance(value, str) else value)
    return control


def _playback(active=False, level=0.0, visemes=None, presentation_generation=1,
              playback_generation=1, source_sample_host_ns=None):
    playback = _Playback(presentationGeneration=presentation_generation,
                         playbackGeneration=playback_generation, active=bool(active),
                         level=level, hasVisemes=visemes is not None)
    if visemes is not None:
        playback.visemes = _Visemes(*(visemes[name] for name in
                                      ("open", "wide", "round", "closed", "labiodental")))
    playback.sourceSampleHostNs = (host_clock_ns() if source_sample_host_ns is None
                                   else source_sample_host_ns)
    return playback


def _text(call):
    length = ctypes.c_size_t()
    code = call(None, 0, ctypes.byref(length))
    if code not in (OK, BUFFER_TOO_SMALL):
        raise RendererError(code)
    buffer = ctypes.create_string_buffer(length.value + 1)
    _check(call(buffer, len(buffer), ctypes.byref(length)))
    return buffer.value.decode()


def host_clock_ns():
    """Now on the host clock that envelopes name, in nanoseconds."""
    return lib.KobalRendererHostClockNs()


def control_text(session_id, revision, sequence, **fields):
    """The state form of a control message as the renderer accepts it; `fields` are
    yaw, pitch, roll, framing, zoom_ratio, reduces_motion, presentation_active,
    presentation_generation, blink_request, clip, emotion, final_wink_request,
    sky_evening and poke_request (the rest keep their defaults)."""
    control = _control(fields)
    return _text(lambda b, c, n: lib.KobalRendererControlText(
        session_id.encode(), revision.encode(), sequence, ctypes.byref(control), b, c, n))


def shutdown_text(session_id, revision, sequence):
    return _text(lambda b, c, n: lib.KobalRendererShutdownText(
        session_id.encode(), revision.encode(), sequence, b, c, n))


def playback_text(session_id, sequence, **fields):
    """A playback envelope; `fields` are active, level, visemes (a dict of the five
    weights, or None), presentation_generation, playback_generation and
    source_sample_host_ns (default: the host clock now)."""
    playback = _playback(**fields)
    return _text(lambda b, c, n: lib.KobalRendererPlaybackText(
        session_id.encode(), sequence, ctypes.byref(playback), b, c, n))


def remove_stale_sessions():
    """Removes the session directories whose renderer is gone; how many went."""
    removed = ctypes.c_size_t()
    _check(lib.KobalRendererRemoveStaleSessions(ctypes.byref(removed)))
    return removed.value


class Renderer:
    """A renderer started from the Renderer.app at `bundle` with a new session
    directory; close() (or the end of a with block) kills what still runs, reaps it
    and removes the session directory."""

    def __init__(self, bundle, session_id=None, build_id=None, revision=None, host_pid=0,
                 hide_windows=True, probe_denied=None, probe_report=None, arguments=(),
                 output_file=None):
        encoded = [os.fsencode(argument) for argument in arguments]
        argv = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
        options = _Options(bundle=os.fsencode(bundle), sessionID=_encoded(session_id),
                           buildID=_encoded(build_id), revision=_encoded(revision),
                           hostPID=host_pid, hideWindows=bool(hide_windows),
                           probeDenied=_encoded(probe_denied),
                           probeReport=_encoded(probe_report),
                           arguments=ctypes.cast(argv, ctypes.POINTER(ctypes.c_char_p)),
                           argumentCount=len(encoded), outputFile=_encoded(output_file))
        self._pointer = ctypes.c_void_p()
        _check(lib.KobalRendererStart(ctypes.byref(options), ctypes.byref(self._pointer)))
        self.session_directory = os.fsdecode(lib.KobalRendererSessionDirectory(self._pointer))
        self.session_id = lib.KobalRendererSessionID(self._pointer).decode()
        self.pid = lib.KobalRendererProcessID(self._pointer)

    @property
    def _handle(self):
        if not self._pointer:
            raise ValueError("the renderer is closed")
        return self._pointer

    def close(self):
        if getattr(self, "_pointer", None):
            lib.KobalRendererClose(self._pointer)
            self._pointer = None

    __del__ = close

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send_control(self, **fields):
        """Sends a state message (fields as for control_text); its sequence."""
        control = _control(fields)
        sequence = ctypes.c_uint64()
        _check(lib.KobalRendererSendControl(self._handle, ctypes.byref(control),
                                            ctypes.byref(sequence)))
        return sequence.value

    def send_playback(self, **fields):
        """Sends an envelope (fields as for playback_text); its sequence."""
        playback = _playback(**fields)
        sequence = ctypes.c_uint64()
        _check(lib.KobalRendererSendPlayback(self._handle, ctypes.byref(playback),
                                             ctypes.byref(sequence)))
        return sequence.value

    def send_line(self, line):
        """Sends one line as it is."""
        _check(lib.KobalRendererSendLine(self._handle, line.encode()))

    def poll(self):
        """How it ended, or None while it runs."""
        end = _End()
        code = lib.KobalRendererPoll(self._handle, ctypes.byref(end))
        if code == RUNNING:
            return None
        _check(code)
        return RendererEnd(end)

    def shutdown(self):
        """Sends "shutdown" and closes its input, without waiting."""
        _check(lib.KobalRendererShutdown(self._handle))

    def stop(self, timeout=10.0):
        """Shuts it down, waits up to `timeout` seconds, kills it if it has not stopped,
        reaps it and removes the session directory; how it ended."""
        end = _End()
        _check(lib.KobalRendererStop(self._handle, max(0, min(int(timeout * 1000), 2**31 - 1)),
                                     ctypes.byref(end)))
        return RendererEnd(end)

    def log_tail(self):
        """The last lines of its engine log, as a list."""
        return _text(lambda b, c, n: lib.KobalRendererLogTail(self._handle, b, c, n)).splitlines()
