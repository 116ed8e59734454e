"""Sessions where the ecosystem's pools put them, on the real reelport: a child that fork()
made from a process with open files, threads that wait on reelport at the same time, and
process pools (fork and spawn) in which each process opens its own files."""

import gc
import hashlib
import json
import multiprocessing
import os
import signal
import sys
import threading
import time
import unittest

import numpy

import reelport

FIXTURES = os.environ["REEL_FIXTURE_DIR"]


def fixture(name):
    return os.path.join(FIXTURES, name)


def runs(pid):
    """Whether process `pid` runs (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for_child(pid, seconds=60.0):
    """The child's exit status; the child is killed when it has not ended within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    raise AssertionError("the child %d did not end within %s s" % (pid, seconds))


def frames_digest(path):
    """Opens `path` in this process: a digest of its frames at 0, 1 and 1.5 s, and their stamps."""
    with reelport.open(path) as media:
        images, stamps = media.video.frames_at([0.0, 1.0, 1.5])
        return hashlib.sha256(images.tobytes()).hexdigest(), [float(stamp) for stamp in stamps]


class Fork(unittest.TestCase):
    def test_a_forked_child_gets_a_clear_error_and_leaves_the_parents_sessions_whole(self):
        with reelport.open(fixture("h264_aac.mp4")) as media, reelport.Session() as session:
            other = session.open(fixture("mpeg4.avi"))
            expected = media.video.frame_at(1.0)
            servers = [media.server_pid, session.server_pid]
            read_end, write_end = os.pipe()
            child = os.fork()
            if child == 0:
                os.close(read_end)
                outcome = {}
                try:
                    for name, call in [("frame_at", lambda: media.video.frame_at(2.0)),
                                       ("frames_at", lambda: media.video.frames_at([1.0])),
                                       ("seek", lambda: media.seek(0.5)), ("samples", lambda: media.audio.samples(0, 1)),
                                       ("open", lambda: session.open(fixture("h264_aac.mp4")))]:
                        try:
                            call()
                            outcome[name] = "no error"
                        except reelport.Error as error:
                            outcome[name] = [type(error).__name__, str(error)]
                    # Ending the copies here: one closed, one collected, one session ended.
                    media.close()
                    del other
                    gc.collect()
                    session.close()
                    with reelport.open(fixture("h264_aac.mp4")) as own:
                        outcome["own"] = bool(numpy.array_equal(own.video.frame_at(1.0), expected))
                except BaseException as error:  # reported to the parent, which fails the test
                    outcome["raised"] = repr(error)
                finally:
                    os.write(write_end, json.dumps(outcome).encode())
                    os._exit(0)
            os.close(write_end)
            with os.fdopen(read_end, "rb") as pipe:
                report = pipe.read()
            self.assertEqual(wait_for_child(child), 0)
            outcome = json.loads(report)
            self.assertNotIn("raised", outcome)
            self.assertTrue(outcome.pop("own"), "the child's own file")
            for name, (kind, message) in outcome.items():
                self.assertEqual(kind, "OtherProcessError", name)
                self.assertIn("this session belongs to process %d: a forked child cannot use it" % os.getpid(),
                              message)
            for pid in servers:
                self.assertTrue(runs(pid), "the parent's reelport %d has ended" % pid)
            # The parent's files read on.
            self.assertTrue(numpy.array_equal(media.video.frame_at(1.0), expected))
            self.assertEqual(other.video.frame_at(1.0).shape, (240, 320, 4))


class Threads(unittest.TestCase):
    def test_a_call_waiting_on_a_stopped_reelport_lets_another_thread_import_a_whole_file(self):
        with reelport.open(fixture("mpeg4.avi"), timeout=120) as stopped:
            expected = stopped.video.frame_at(2.0)
            server = stopped.server_pid
            result = {}

            def blocked():
                result["image"] = stopped.video.frame_at(2.0)

            os.kill(server, signal.SIGSTOP)
            thread = threading.Thread(target=blocked)
            try:
                thread.start()
                # Until the thread is in the library's call that sends the seek, which cannot
                # be answered while reelport is stopped.
                deadline = time.monotonic() + 30
                while sys._current_frames().get(thread.ident, None) is None or \
                        sys._current_frames()[thread.ident].f_code.co_name != "_seek":
                    self.assertLess(time.monotonic(), deadline, "the thread never called the library")
                    time.sleep(0.001)
                time.sleep(0.2)
                # A whole import here meanwhile: it needs the interpreter's lock throughout.
                with reelport.open(fixture("h264_aac.mp4")) as other:
                    frames = sum(1 for _ in other.video)
                    sound = other.audio.samples()
                self.assertEqual(frames, 100)
                self.assertGreater(len(sound), 190000)
                self.assertTrue(thread.is_alive(), "the call on the stopped reelport came back")
            finally:
                os.kill(server, signal.SIGCONT)
            thread.join(60)
            self.assertFalse(thread.is_alive())
            self.assertTrue(numpy.array_equal(result["image"], expected))


class Pools(unittest.TestCase):
    def test_fork_and_spawn_pools_whose_processes_open_their_own_files(self):
        paths = [fixture(name) for name in ["h264_aac.mp4", "mpeg4.avi", "vp8_347x199.webm", "mjpeg.avi"]]
        expected = [frames_digest(path) for path in paths]
        # A file open in the parent while the pool forks: the children have its copy and leave it.
        with reelport.open(paths[0]) as held:
            for method in ["fork", "spawn"]:
                with self.subTest(method), multiprocessing.get_context(method).Pool(2) as pool:
                    self.assertEqual(pool.map_async(frames_digest, paths).get(timeout=120), expected)
            self.assertEqual(frames_digest(paths[0]), expected[0])
            self.assertEqual(held.video.frame_at(1.5).shape, (240, 320, 4))


if __name__ == "__main__":
    unittest.main()
