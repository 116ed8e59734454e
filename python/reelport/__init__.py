"""Video frames and audio samples from media files, through reelport.

    import reelport

    with reelport.open("clip.mp4") as media:
        print(media.duration, media.video.size, media.video.rate)
        for frame in media.video:                # Frame(time, image), from the start
            ...
        image = media.video.frame_at(1.5)        # the frame showing at 1.5 s
        sound = media.audio.samples(0.5, 2.0)    # 2 s of sound from 0.5 s

Images are height x width x 4 arrays of uint8, blue, green, red and a byte that carries
nothing, top row first; sound is n x 2 arrays of int16 (left, right). They are numpy arrays
where numpy is installed, else bytes in the same layout (rows of width x 4 bytes top row
first; sample frames of 4 bytes).

Each open file runs its own reelport (and reelport its decoder worker); close() or the end of
the `with` block ends them. A file has one read position, shared by its video and audio:
frame_at(), samples() and a new iteration each move it. One thread uses a Media at a time.

Failures raise reelport.Error (or a subclass per kind) carrying the library's message.

The module loads libreelport with ctypes: from REELPORT_LIBRARY when that is set, else the
library installed with this module, else the one the dynamic loader finds. The library finds
the reelport program beside it, or where REELPORT_SERVER names it.
"""

import collections
import ctypes
import ctypes.util
import math
import os

try:
    import numpy
except ImportError:
    numpy = None

__all__ = [
    "open", "Media", "VideoStream", "AudioStream", "Frame", "Error", "ArgumentError", "NoFileError",
    "NotImportableError", "StreamError", "EndOfStreamError", "ClosedError", "ServerError",
    "ServerTimeoutError", "library_version",
]

# --- errors: one class per code of reelport.h ---


class Error(Exception):
    """A failure of reelport; str() is the library's message, .code its reelport_error."""

    code = None

    def __init__(self, message, code=None):
        super().__init__(message)
        self.message = message
        if code is not None:
            self.code = code


class ArgumentError(Error, ValueError):
    code = 1


class NoFileError(Error):
    """The file is missing or cannot be read."""
    code = 2


class NotImportableError(Error):
    """reelport cannot import the file."""
    code = 3


class StreamError(Error):
    code = 4


class EndOfStreamError(Error):
    """Nothing more to read: the time lies past the stream's end."""
    code = 5


class ClosedError(Error):
    """The file was closed."""
    code = 6


class ServerError(Error):
    """reelport could not be started, ended without an answer, or refused a command."""
    code = 8


class ServerTimeoutError(ServerError):
    code = 9


_ERRORS = {cls.code: cls for cls in (ArgumentError, NoFileError, NotImportableError, StreamError,
                                     EndOfStreamError, ClosedError, ServerError, ServerTimeoutError)}
_ERRORS[10] = type("NoMemoryError", (Error, MemoryError), {"code": 10})

# --- the library ---

_VIDEO, _AUDIO = 1, 2


class _VideoFormat(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("frame_rate", ctypes.c_double),
                ("frame_duration", ctypes.c_double), ("aspect_x", ctypes.c_int), ("aspect_y", ctypes.c_int),
                ("frame_bytes", ctypes.c_size_t)]


class _AudioFormat(ctypes.Structure):
    _fields_ = [("sample_rate", ctypes.c_int), ("channels", ctypes.c_int), ("bits_per_sample", ctypes.c_int),
                ("chunk_bytes", ctypes.c_size_t)]


class _Frame(ctypes.Structure):
    _fields_ = [("time", ctypes.c_double), ("bytes", ctypes.c_size_t)]


class _Chunk(ctypes.Structure):
    _fields_ = [("time", ctypes.c_double), ("sample_frames", ctypes.c_int), ("bytes", ctypes.c_size_t)]


def _library_candidates():
    explicit = os.environ.get("REELPORT_LIBRARY")
    if explicit:
        return [explicit]
    candidates = []
    try:
        from . import _location
        here = os.path.dirname(os.path.abspath(__file__))
        candidates.append(os.path.normpath(os.path.join(here, _location.LIBRARY)))
    except ImportError:  # the source tree: no install has written the location
        pass
    found = ctypes.util.find_library("reelport")
    if found:
        candidates.append(found)
    return candidates


def _load_library():
    tried = []
    for candidate in _library_candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(str(error))
    raise ImportError("reelport: cannot load libreelport (set REELPORT_LIBRARY to its path): " +
                      ("; ".join(tried) or "not found"))


_lib = _load_library()

_session_p = ctypes.c_void_p
_error_t = ctypes.c_int
for _name, _restype, _argtypes in [
    ("reelport_version", ctypes.c_char_p, []),
    ("reelport_error_text", ctypes.c_char_p, [_error_t]),
    ("reelport_last_error_message", ctypes.c_char_p, []),
    ("reelport_session_start", _error_t, [ctypes.c_char_p, ctypes.POINTER(_session_p)]),
    ("reelport_session_end", None, [_session_p]),
    ("reelport_set_timeout", _error_t, [_session_p, ctypes.c_int]),
    ("reelport_server_pid", ctypes.c_int, [_session_p]),
    ("reelport_open", _error_t, [_session_p, ctypes.c_char_p]),
    ("reelport_close", _error_t, [_session_p]),
    ("reelport_get_duration", _error_t, [_session_p, ctypes.POINTER(ctypes.c_double)]),
    ("reelport_get_stream_count", _error_t, [_session_p, ctypes.POINTER(ctypes.c_int)]),
    ("reelport_get_stream_type", _error_t, [_session_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]),
    ("reelport_create_reader", _error_t, [_session_p, ctypes.c_int]),
    ("reelport_get_video_format", _error_t, [_session_p, ctypes.c_int, ctypes.POINTER(_VideoFormat)]),
    ("reelport_get_audio_format", _error_t, [_session_p, ctypes.c_int, ctypes.POINTER(_AudioFormat)]),
    ("reelport_read_video", _error_t,
     [_session_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Frame)]),
    ("reelport_read_audio", _error_t,
     [_session_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Chunk)]),
    ("reelport_seek", _error_t, [_session_p, ctypes.c_double]),
]:
    _function = getattr(_lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes


def _check(code):
    """Raises the error that `code` names, with the library's message for this thread."""
    if code == 0:
        return
    message = _lib.reelport_last_error_message().decode("utf-8", "replace")
    if not message:
        message = _lib.reelport_error_text(code).decode()
    raise _ERRORS.get(code, Error)(message, code)


def library_version():
    """The version of the loaded libreelport, such as "0.1.0"."""
    return _lib.reelport_version().decode()


def _half_up(value):
    return math.floor(value + 0.5)


# --- files and streams ---

Frame = collections.namedtuple("Frame", "time image")
Frame.__doc__ = "A video frame: its time in seconds and its image (height x width x 4, BGRA, top row first)."


class VideoStream:
    """The video of a file: .size (width, height), .rate (frames per second), .aspect."""

    def __init__(self, media, index, video_format):
        self._media = media
        self.index = index
        self.width = video_format.width
        self.height = video_format.height
        self.size = (self.width, self.height)
        self.rate = video_format.frame_rate
        self.frame_duration = video_format.frame_duration
        self.aspect = (video_format.aspect_x, video_format.aspect_y)
        self._frame_bytes = video_format.frame_bytes

    def __repr__(self):
        return "<reelport.VideoStream %dx%d at %.3f frames/s>" % (self.width, self.height, self.rate)

    def __iter__(self):
        return self.frames()

    def frames(self, start=0.0):
        """Frame(time, image) for every frame from the one showing at `start` to the end."""
        self._media._position_at(start)
        while True:
            frame = self._read()
            if frame is None:
                return
            yield frame

    def frame_at(self, seconds):
        """The image of the frame showing at `seconds`: frame round(seconds x rate).
        EndOfStreamError when that lies past the end."""
        self._media._seek(seconds)
        frame = self._read(at_end_raises=True)
        return frame.image

    def _read(self, at_end_raises=False):
        """The next Frame, or None at the end."""
        session = self._media._require_open()
        info = _Frame()
        if numpy is not None:
            image = numpy.empty((self.height, self.width, 4), dtype=numpy.uint8)
            buffer, capacity = image.ctypes.data_as(ctypes.c_void_p), image.nbytes
        else:
            image = ctypes.create_string_buffer(self._frame_bytes)
            buffer, capacity = ctypes.cast(image, ctypes.c_void_p), self._frame_bytes
        code = _lib.reelport_read_video(session, self.index, buffer, capacity, ctypes.byref(info))
        self._media._moved()
        if code == EndOfStreamError.code and not at_end_raises:
            return None
        _check(code)
        return Frame(info.time, image if numpy is not None else image.raw[:info.bytes])


class AudioStream:
    """The sound of a file, as 16-bit stereo: .rate (sample frames per second), .channels (2)."""

    def __init__(self, media, index, audio_format):
        self._media = media
        self.index = index
        self.rate = audio_format.sample_rate
        self.channels = audio_format.channels
        self._chunk_bytes = audio_format.chunk_bytes

    def __repr__(self):
        return "<reelport.AudioStream %d Hz, %d channels>" % (self.rate, self.channels)

    def samples(self, start=0.0, duration=None):
        """round(duration x rate) sample frames from sample frame round(start x rate) (to the
        end when duration is None, fewer where the sound ends first), as an n x 2 array."""
        if duration is not None and not (duration >= 0 and math.isfinite(duration)):
            raise ArgumentError("duration %r: it is a finite number of seconds >= 0" % (duration,),
                                ArgumentError.code)
        wanted = None if duration is None else _half_up(duration * self.rate)
        self._media._position_at(start)
        pieces, have = [], 0
        session = self._media._require_open()
        buffer = ctypes.create_string_buffer(self._chunk_bytes)
        info = _Chunk()
        while wanted is None or have < wanted:
            code = _lib.reelport_read_audio(session, self.index, buffer, self._chunk_bytes, ctypes.byref(info))
            self._media._moved()
            if code == EndOfStreamError.code:
                break
            _check(code)
            pieces.append(buffer.raw[:info.bytes])
            have += info.sample_frames
        data = b"".join(pieces)
        if wanted is not None:
            data = data[:wanted * 4]
        if numpy is None:
            return data
        return numpy.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(numpy.int16, copy=False)


class Media:
    """An open media file; see reelport.open()."""

    def __init__(self, path, server=None, timeout=None):
        self._session = None
        self.path = path
        self.video = None
        self.audio = None
        session = _session_p()
        _check(_lib.reelport_session_start(None if server is None else os.fsencode(server), ctypes.byref(session)))
        self._session = session
        try:
            if timeout is not None:
                _check(_lib.reelport_set_timeout(session, max(1, int(round(timeout * 1000)))))
            _check(_lib.reelport_open(session, os.fsencode(path)))
            duration, count = ctypes.c_double(), ctypes.c_int()
            _check(_lib.reelport_get_duration(session, ctypes.byref(duration)))
            _check(_lib.reelport_get_stream_count(session, ctypes.byref(count)))
            self.duration = duration.value
            for index in range(count.value):
                self._add_stream(index)
        except BaseException:
            self.close()
            raise
        self._fresh = True  # the readers stand at the start and nothing was read

    def _add_stream(self, index):
        kind = ctypes.c_int()
        _check(_lib.reelport_get_stream_type(self._session, index, ctypes.byref(kind)))
        if kind.value == _VIDEO and self.video is None:
            _check(_lib.reelport_create_reader(self._session, index))
            video_format = _VideoFormat()
            _check(_lib.reelport_get_video_format(self._session, index, ctypes.byref(video_format)))
            self.video = VideoStream(self, index, video_format)
        elif kind.value == _AUDIO and self.audio is None:
            _check(_lib.reelport_create_reader(self._session, index))
            audio_format = _AudioFormat()
            _check(_lib.reelport_get_audio_format(self._session, index, ctypes.byref(audio_format)))
            self.audio = AudioStream(self, index, audio_format)

    def __repr__(self):
        state = "closed" if self._session is None else "%.3f s" % self.duration
        return "<reelport.Media %r, %s>" % (self.path, state)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        self.close()

    @property
    def closed(self):
        return self._session is None

    @property
    def server_pid(self):
        """The process id of this file's reelport."""
        return _lib.reelport_server_pid(self._require_open())

    def seek(self, seconds):
        """Moves the read position of the video and the audio to `seconds`."""
        self._seek(seconds)

    def close(self):
        """Closes the file and ends its reelport. Closing twice does nothing."""
        session, self._session = getattr(self, "_session", None), None
        # At the interpreter's exit a Media may outlive the module's globals.
        if session is not None and _lib is not None:
            _lib.reelport_close(session)
            _lib.reelport_session_end(session)

    def _require_open(self):
        if self._session is None:
            raise ClosedError("%s is closed" % (self.path,), ClosedError.code)
        return self._session

    def _seek(self, seconds):
        _check(_lib.reelport_seek(self._require_open(), float(seconds)))
        self._fresh = False

    def _position_at(self, seconds):
        # A seek restarts the decoder: skip it where the readers stand at the start already.
        if not (self._fresh and seconds == 0):
            self._seek(seconds)

    def _moved(self):
        self._fresh = False


def open(path, server=None, timeout=None):  # noqa: A001 - the module's entry point, as io.open
    """Opens the media file at `path` (str or bytes), starting a reelport for it.

    server: the reelport program (default: found by the library); timeout: seconds one answer
    of reelport may take (default 30). Raises NoFileError, NotImportableError, ServerError...
    """
    return Media(path, server=server, timeout=timeout)
