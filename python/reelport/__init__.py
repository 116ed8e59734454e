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

Many frames of one file come in one call, each picture decoded once however the times are
ordered or repeated:

        images, stamps = media.video.frames_at([3.0, 0.5, 3.0])   # N x height x width x 4

Each file opened with reelport.open() runs its own reelport (and reelport its decoder
worker); close() or the end of the `with` block ends them. A Session keeps one reelport for
one file after another:

    with reelport.Session() as session:
        for path in paths:
            with session.open(path) as media:
                ...

A file has one read position, shared by its video and audio: frame_at(), frames_at(),
samples() and a new iteration each move it. One thread uses a Media (or a Session) at a time;
the library's calls release the interpreter's lock while they wait, so sessions in several
threads run at once. A Media or Session belongs to the process that opened it: in a child
made by fork() its calls raise OtherProcessError and closing it there leaves the parent's
reelport as it is; a child opens files of its own.

Failures raise reelport.Error (or a subclass per kind) carrying the library's message.

The module loads libreelport with ctypes: from REELPORT_LIBRARY when that is set, else the
library installed with this module (by `cmake --install` or the Debian package), else the one
the dynamic loader finds (a module that pip installed). The library finds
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
    "open", "Session", "Media", "VideoStream", "AudioStream", "Frame", "Colour", "Error", "ArgumentError",
    "NoFileError", "NotImportableError", "StreamError", "EndOfStreamError", "ClosedError", "ServerError",
    "ServerTimeoutError", "OtherProcessError", "BatchError", "library_version",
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


class OtherProcessError(Error):
    """The file was opened by another process: this one is a child that fork() made."""
    code = 11


class BatchError(Error):
    """Some times of a batch gave no frame (frames_at). .errors maps the index of each such time
    to its Error (EndOfStreamError past the end, ArgumentError for a time that is not a finite
    number >= 0); .images and .stamps hold the whole batch, the frames that came and, for the
    others, zero bytes and NaN."""

    def __init__(self, errors, images, stamps):
        shown = ["entry %d: %s" % (index, errors[index]) for index in sorted(errors)[:5]]
        more = " ..." if len(errors) > 5 else ""
        super().__init__("%d of %d times gave no frame: %s%s" % (len(errors), len(stamps), "; ".join(shown), more))
        self.errors = errors
        self.images = images
        self.stamps = stamps


_ERRORS = {cls.code: cls for cls in (ArgumentError, NoFileError, NotImportableError, StreamError,
                                     EndOfStreamError, ClosedError, ServerError, ServerTimeoutError,
                                     OtherProcessError)}
_ERRORS[10] = type("NoMemoryError", (Error, MemoryError), {"code": 10})

# --- the library ---

_VIDEO, _AUDIO = 1, 2


class _VideoFormat(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("frame_rate", ctypes.c_double),
                ("frame_duration", ctypes.c_double), ("aspect_x", ctypes.c_int), ("aspect_y", ctypes.c_int),
                ("frame_bytes", ctypes.c_size_t)]


_COLOUR_TEXT_SIZE = 32
_ColourText = ctypes.c_char * _COLOUR_TEXT_SIZE


class _VideoColour(ctypes.Structure):
    _fields_ = [("matrix", _ColourText), ("range", _ColourText), ("primaries", _ColourText),
                ("transfer", _ColourText), ("bit_depth", ctypes.c_int), ("conversion", _ColourText)]


class _AudioFormat(ctypes.Structure):
    _fields_ = [("sample_rate", ctypes.c_int), ("channels", ctypes.c_int), ("bits_per_sample", ctypes.c_int),
                ("chunk_bytes", ctypes.c_size_t)]


class _Frame(ctypes.Structure):
    _fields_ = [("time", ctypes.c_double), ("bytes", ctypes.c_size_t)]


class _Chunk(ctypes.Structure):
    _fields_ = [("time", ctypes.c_double), ("sample_frames", ctypes.c_int), ("bytes", ctypes.c_size_t)]


class _BatchEntry(ctypes.Structure):
    _fields_ = [("error", ctypes.c_int), ("time", ctypes.c_double)]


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
    # The loader's own search (LD_LIBRARY_PATH, its cache), where find_library has no tool to ask.
    candidates.append("libreelport.so")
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
    ("reelport_get_video_colour", _error_t, [_session_p, ctypes.c_int, ctypes.POINTER(_VideoColour)]),
    ("reelport_read_video", _error_t,
     [_session_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Frame)]),
    ("reelport_read_audio", _error_t,
     [_session_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Chunk)]),
    ("reelport_seek", _error_t, [_session_p, ctypes.c_double]),
    ("reelport_read_frames_at", _error_t,
     [_session_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
      ctypes.POINTER(_BatchEntry)]),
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


def _is_time(value):
    return math.isfinite(value) and value >= 0


def _entry_error(code, seconds):
    """The Error of one time of a batch that gave no frame."""
    if code == ArgumentError.code:
        message = "%r is no time: a time is a finite number of seconds >= 0" % (seconds,)
    elif code == EndOfStreamError.code:
        message = "no frame at %r s: it lies past the end of the video stream" % (seconds,)
    else:
        message = "no frame at %r s: %s" % (seconds, _lib.reelport_error_text(code).decode())
    return _ERRORS.get(code, Error)(message, code)


# --- files and streams ---

Frame = collections.namedtuple("Frame", "time image")
Frame.__doc__ = "A video frame: its time in seconds and its image (height x width x 4, BGRA, top row first)."

Colour = collections.namedtuple("Colour", "matrix range primaries transfer bit_depth conversion")
Colour.__doc__ = """A video stream's colour facts, as its decoder finds them in the file: the YUV matrix,
primaries and transfer by FFmpeg's names ("bt709", "bt2020", "smpte2084", ...), the range
("limited" or "full"), bits per component (0 when unknown); a fact the file does not tell is
"unknown". conversion says what the import does with them: "BT.709 limited", "BT.601 full",
"tone-mapped from PQ", ... (untagged pictures: "BT.601 limited")."""


def _colour_of(c):
    def text(value):
        return value.decode("ascii", "replace")
    return Colour(text(c.matrix), text(c.range), text(c.primaries), text(c.transfer), c.bit_depth, text(c.conversion))


class VideoStream:
    """The video of a file: .size (width, height), .rate (frames per second), .aspect, .colour
    (a Colour)."""

    def __init__(self, media, index, video_format, colour):
        self._media = media
        self.index = index
        self.width = video_format.width
        self.height = video_format.height
        self.size = (self.width, self.height)
        self.rate = video_format.frame_rate
        self.frame_duration = video_format.frame_duration
        self.aspect = (video_format.aspect_x, video_format.aspect_y)
        self._frame_bytes = video_format.frame_bytes
        self.colour = colour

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

    def frames_at(self, times):
        """The frames showing at each of `times` (seconds, in any order, repeats allowed), in one
        call: (images, stamps), images an N x height x width x 4 uint8 array and stamps an array
        of the N frames' times, both in the order of `times`. Each is the frame frame_at(t)
        gives, byte for byte; the frames are read in time order, each picture once, with a seek
        only where a frame is not the next one.

        A time past the end of the stream or one that is not a finite number >= 0 gives no
        frame: the other frames are read all the same and BatchError is raised, naming those
        times and holding the whole result. Without numpy, images is a list of bytes (one
        frame each) and stamps a list of floats."""
        times = [float(seconds) for seconds in times]
        count = len(times)
        session = self._media._require_open()
        frame_bytes = self._frame_bytes
        if numpy is not None:
            images = numpy.zeros((count, self.height, self.width, 4), dtype=numpy.uint8)
            buffer = images.ctypes.data_as(ctypes.c_void_p)
        else:
            raw = ctypes.create_string_buffer(max(1, count * frame_bytes))
            buffer = raw  # not ctypes.cast, whose result and `raw` would hold each other until a collection
        entries = (_BatchEntry * count)()
        code = _lib.reelport_read_frames_at(session, self.index, (ctypes.c_double * count)(*times), count, buffer,
                                            count * frame_bytes, entries)
        self._media._moved()
        _check(code)
        stamps = [entry.time if entry.error == 0 else math.nan for entry in entries]
        errors = {index: _entry_error(entry.error, times[index])
                  for index, entry in enumerate(entries) if entry.error != 0}
        if numpy is not None:
            stamps = numpy.array(stamps, dtype=numpy.float64)
        else:
            images = [raw.raw[index * frame_bytes:(index + 1) * frame_bytes] for index in range(count)]
        if errors:
            raise BatchError(errors, images, stamps)
        return images, stamps

    def frames_in_range(self, start=0.0, stop=None, step=None):
        """frames_at() of the times start, start + step, ... before `stop` (default: the file's
        duration; step default: one frame, 1 / rate). Times past the end of the stream are
        left out, so the result may hold fewer frames."""
        stop = self._media.duration if stop is None else float(stop)
        step = 1.0 / self.rate if step is None else float(step)
        start = float(start)
        if not (_is_time(start) and _is_time(stop) and math.isfinite(step) and step > 0):
            raise ArgumentError("frames_in_range(%r, %r, %r): start and stop are finite numbers of seconds >= 0, "
                                "step one > 0" % (start, stop, step), ArgumentError.code)
        times = []
        while start + len(times) * step < stop:
            times.append(start + len(times) * step)
        try:
            return self.frames_at(times)
        except BatchError as error:
            first = min(error.errors)
            if any(not isinstance(error.errors[index], EndOfStreamError) for index in error.errors) or \
                    sorted(error.errors) != list(range(first, len(times))):
                raise
            return error.images[:first], error.stamps[:first]

    def _read(self, at_end_raises=False):
        """The next Frame, or None at the end."""
        session = self._media._require_open()
        info = _Frame()
        if numpy is not None:
            image = numpy.empty((self.height, self.width, 4), dtype=numpy.uint8)
            buffer, capacity = image.ctypes.data_as(ctypes.c_void_p), image.nbytes
        else:
            image = ctypes.create_string_buffer(self._frame_bytes)
            buffer, capacity = image, self._frame_bytes  # as above, no cast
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

    def samples_at(self, starts, duration):
        """samples(start, duration) for each of `starts` (seconds, in any order, repeats
        allowed), in one call: a list of n x 2 arrays (bytes without numpy) in the order of
        `starts`, each start read once, in time order. Each segment is what samples() gives,
        fewer sample frames where the sound ends, none past it."""
        starts = [float(start) for start in starts]
        bad = [index for index, start in enumerate(starts) if not _is_time(start)]
        if bad:
            raise ArgumentError("samples_at: entries %s are no times: a time is a finite number of seconds >= 0"
                                % bad, ArgumentError.code)
        if duration is None:
            raise ArgumentError("samples_at needs a duration", ArgumentError.code)
        segments = {start: self.samples(start, duration) for start in sorted(set(starts))}
        return [segments[start] for start in starts]


class _Closable:
    """What a Session and a Media share: `with`, closing when collected, and the process id
    of the reelport they read through. Each has close() and _require_open()."""

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        self.close()

    @property
    def server_pid(self):
        """The process id of the reelport this reads through."""
        return _lib.reelport_server_pid(self._require_open())


class Session(_Closable):
    """One running reelport, for one file after another: session.open(path) opens a file in
    it, closing the one open before. close(), or the end of the `with` block, ends reelport.

    server: the reelport program (default: found by the library); timeout: seconds one answer
    of reelport may take (default 30)."""

    def __init__(self, server=None, timeout=None):
        self._handle = None
        self._media = None  # the Media open in this session
        handle = _session_p()
        _check(_lib.reelport_session_start(None if server is None else os.fsencode(server), ctypes.byref(handle)))
        self._handle = handle
        if timeout is not None:
            try:
                _check(_lib.reelport_set_timeout(handle, max(1, int(round(timeout * 1000)))))
            except BaseException:
                self.close()
                raise

    def __repr__(self):
        return "<reelport.Session %s>" % ("closed" if self._handle is None else "of reelport %d" % self.server_pid)

    @property
    def closed(self):
        return self._handle is None

    def open(self, path):
        """Opens the media file at `path` (str or bytes) in this session, closing the file open
        in it before. Raises NoFileError, NotImportableError, ServerError..."""
        self._require_open()
        if self._media is not None:
            self._media.close()
        return Media._in_session(self, path, owns_session=False)

    def close(self):
        """Closes the open file and ends reelport. Closing twice does nothing."""
        handle, self._handle = getattr(self, "_handle", None), None
        media, self._media = getattr(self, "_media", None), None
        if media is not None:
            media._session = None
        # At the interpreter's exit a Session may outlive the module's globals.
        if handle is not None and _lib is not None:
            _lib.reelport_session_end(handle)

    def _require_open(self):
        if self._handle is None:
            raise ClosedError("the session is closed", ClosedError.code)
        return self._handle


class Media(_Closable):
    """An open media file; see reelport.open() and Session.open()."""

    def __init__(self, path, server=None, timeout=None):
        """Opens `path` in a Session of its own, which close() ends (as reelport.open())."""
        self._session = None
        session = Session(server=server, timeout=timeout)
        try:
            self._open(session, path, owns_session=True)
        except BaseException:
            session.close()
            raise

    @classmethod
    def _in_session(cls, session, path, owns_session):
        media = cls.__new__(cls)
        media._session = None
        media._open(session, path, owns_session)
        return media

    def _open(self, session, path, owns_session):
        self.path = path
        self.video = None
        self.audio = None
        self._owns_session = owns_session
        handle = session._require_open()
        _check(_lib.reelport_open(handle, os.fsencode(path)))
        self._session = session
        session._media = self
        try:
            duration, count = ctypes.c_double(), ctypes.c_int()
            _check(_lib.reelport_get_duration(handle, ctypes.byref(duration)))
            _check(_lib.reelport_get_stream_count(handle, ctypes.byref(count)))
            self.duration = duration.value
            for index in range(count.value):
                self._add_stream(handle, index)
        except BaseException:
            self._close_file()
            raise
        self._fresh = True  # the readers stand at the start and nothing was read

    def _add_stream(self, handle, index):
        kind = ctypes.c_int()
        _check(_lib.reelport_get_stream_type(handle, index, ctypes.byref(kind)))
        if kind.value == _VIDEO and self.video is None:
            _check(_lib.reelport_create_reader(handle, index))
            video_format = _VideoFormat()
            _check(_lib.reelport_get_video_format(handle, index, ctypes.byref(video_format)))
            video_colour = _VideoColour()
            _check(_lib.reelport_get_video_colour(handle, index, ctypes.byref(video_colour)))
            self.video = VideoStream(self, index, video_format, _colour_of(video_colour))
        elif kind.value == _AUDIO and self.audio is None:
            _check(_lib.reelport_create_reader(handle, index))
            audio_format = _AudioFormat()
            _check(_lib.reelport_get_audio_format(handle, index, ctypes.byref(audio_format)))
            self.audio = AudioStream(self, index, audio_format)

    def __repr__(self):
        state = "closed" if self.closed else "%.3f s" % self.duration
        return "<reelport.Media %r, %s>" % (self.path, state)

    @property
    def closed(self):
        session = getattr(self, "_session", None)
        return session is None or session._media is not self or session.closed

    def seek(self, seconds):
        """Moves the read position of the video and the audio to `seconds`."""
        self._seek(seconds)

    def close(self):
        """Closes the file, and ends its reelport when reelport.open() started one for it.
        Closing twice does nothing."""
        session = getattr(self, "_session", None)
        self._close_file()
        if session is not None and self._owns_session:
            session.close()

    def _close_file(self):
        session, self._session = getattr(self, "_session", None), None
        if session is None or session._media is not self:
            return
        session._media = None
        # At the interpreter's exit a Media may outlive the module's globals.
        if session._handle is not None and _lib is not None:
            _lib.reelport_close(session._handle)

    def _require_open(self):
        if self.closed:
            raise ClosedError("%s is closed" % (self.path,), ClosedError.code)
        return self._session._handle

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
    """Opens the media file at `path` (str or bytes), starting a reelport for it; closing the
    file ends it.

    server: the reelport program (default: found by the library); timeout: seconds one answer
    of reelport may take (default 30). Raises NoFileError, NotImportableError, ServerError...
    """
    return Media(path, server=server, timeout=timeout)
