"""Many files on one machine or many, with Dask: tables of requests become Dask bags of records.

    from dask.distributed import Client
    import reelport.dask

    client = Client("tcp://scheduler:8786")       # or Client() for a cluster on this machine
    reelport.dask.register(client)                 # each worker ends its reelport when it closes
    facts = reelport.dask.facts(paths).compute()
    frames = reelport.dask.frames({path: [0.5, 10.0] for path in paths})
    for record in frames:                           # path, time, stamp, image, error, message
        ...

Requests are a mapping {path: times} or an iterable of (path, time) pairs, the rows of a table.
Each file's times become one task that reads them in one sorted pass (VideoStream.frames_at),
so a file is read by one worker, and the records of a file come in the order its times were
given. Every worker process keeps one reelport (a reelport.Session) from one task to the next
and opens each file in it; tasks of one process take turns with it, so give each worker
process one thread (`dask worker --nthreads 1 --nworkers N`). register() ends it when the
worker closes; without it, it ends with the worker's process.

A file that fails does not stop the job: it becomes records whose "error" names the kind of
failure (the reelport.Error class, such as "NoFileError", "NotImportableError") and whose
"message" says why, one record for each request of that file; a time past the end of a
stream, or one that is not a number, becomes an error record of its own ("EndOfStreamError",
"ArgumentError") while the file's other times are read. Good records have "error" and
"message" None. The workers must see the files under the same paths.
"""

import atexit
import contextlib
import os
import threading

import dask.bag

import reelport

__all__ = ["facts", "frames", "sound", "register", "WorkerSessions", "server_pid"]

# --- one session per process ---

_lock = threading.Lock()  # tasks of one worker process take turns with its session
_session = None
_session_pid = None


@contextlib.contextmanager
def _process_session():
    """This process's session, made at the first task, held by the calling task."""
    global _session, _session_pid
    with _lock:
        if _session_pid != os.getpid():
            # A forked copy of the parent's session is the parent's: let go of it, unended.
            _session, _session_pid = None, os.getpid()
        if _session is None or _session.closed:
            _session = reelport.Session()
        yield _session


def _end_session():
    """Ends this process's session, if it has one."""
    global _session
    with _lock:
        session, _session = _session, None
    if session is not None:
        session.close()


atexit.register(_end_session)


def server_pid():
    """The process id of this process's reelport, or None before its first task."""
    with _lock:
        return None if _session is None or _session.closed or _session_pid != os.getpid() else _session.server_pid


class WorkerSessions:
    """A worker plugin (see register()) that ends the worker's reelport when the worker closes."""

    name = "reelport-sessions"

    def setup(self, worker):
        pass

    def teardown(self, worker):
        _end_session()


def register(client):
    """Registers WorkerSessions with the Dask client's workers, present and future."""
    client.register_worker_plugin(WorkerSessions(), name=WorkerSessions.name)


# --- requests and records ---


def _by_file(requests):
    """[(path, [times])] in the order the files first come, each file's times in their order."""
    items = requests.items() if hasattr(requests, "items") else _pairs(requests)
    groups = {}
    for path, times in items:
        groups.setdefault(os.fspath(path), []).extend(float(time) for time in times)
    return list(groups.items())


def _pairs(rows):
    for path, time in rows:
        yield path, [time]


def _error_record(path, error, **fields):
    return dict(fields, path=path, error=type(error).__name__, message=str(error))


def _one_task_per_file(groups, read):
    # One partition per file, so that each file's times are read by one task in one pass.
    groups = list(groups)
    bag = dask.bag.from_sequence(groups or [None], npartitions=max(1, len(groups)))
    return bag.map_partitions(lambda part: [record for group in part if group for record in read(*group)])


@contextlib.contextmanager
def _opened(path):
    """The file opened in this process's session; a ServerError ends the session, so that the
    next file gets a reelport that works."""
    with _process_session() as session:
        try:
            with session.open(path) as media:
                yield media
        except reelport.ServerError:
            session.close()
            raise


def _facts_of_file(path):
    try:
        with _opened(path) as media:
            video = media.video and {"width": media.video.width, "height": media.video.height,
                                     "rate": media.video.rate, "aspect": media.video.aspect}
            audio = media.audio and {"rate": media.audio.rate, "channels": media.audio.channels}
            return {"path": path, "duration": media.duration, "video": video, "audio": audio, "error": None,
                    "message": None}
    except reelport.Error as error:
        return _error_record(path, error, duration=None, video=None, audio=None)


def _frames_of_file(path, times):
    try:
        with _opened(path) as media:
            if media.video is None:
                raise reelport.StreamError("%s has no video" % path, reelport.StreamError.code)
            try:
                images, stamps = media.video.frames_at(times)
                errors = {}
            except reelport.BatchError as failed:
                images, stamps, errors = failed.images, failed.stamps, failed.errors
    except reelport.Error as error:
        return [_error_record(path, error, time=time, stamp=None, image=None) for time in times]
    return [_error_record(path, errors[index], time=time, stamp=None, image=None) if index in errors else
            {"path": path, "time": time, "stamp": float(stamps[index]), "image": images[index], "error": None,
             "message": None}
            for index, time in enumerate(times)]


def _sound_of_file(path, times, duration):
    try:
        with _opened(path) as media:
            if media.audio is None:
                raise reelport.StreamError("%s has no sound" % path, reelport.StreamError.code)
            rate = media.audio.rate
            segments = media.audio.samples_at(times, duration)
    except reelport.Error as error:
        return [_error_record(path, error, time=time, stamp=None, samples=None) for time in times]
    return [{"path": path, "time": time, "stamp": reelport._half_up(time * rate) / rate, "samples": samples,
             "error": None, "message": None}
            for time, samples in zip(times, segments)]


def facts(paths):
    """A bag of one record per file: "path", "duration" (seconds), "video" (None, or a dict of
    "width", "height", "rate", "aspect"), "audio" (None, or a dict of "rate", "channels"),
    "error" and "message"."""
    return dask.bag.from_sequence([os.fspath(path) for path in paths]).map(_facts_of_file)


def frames(requests):
    """A bag of one record per request: "path", "time" (asked), "stamp" (of the frame showing
    then), "image" (height x width x 4 BGRA, top row first), "error" and "message"."""
    return _one_task_per_file(_by_file(requests), _frames_of_file)


def sound(requests, duration):
    """A bag of one record per request: "path", "time" (asked), "stamp" (of its first sample
    frame), "samples" (`duration` seconds from there, n x 2 int16; fewer where the sound ends),
    "error" and "message"."""
    return _one_task_per_file(_by_file(requests), lambda path, times: _sound_of_file(path, times, duration))
