"""reelport.dask on a real distributed cluster that the test starts on this machine: a scheduler
and two worker processes (`python3 -m dask scheduler` and `... dask worker`, one thread each),
over fixtures that include a missing, a damaged and a non-media file. Every frame and sound
segment is compared byte for byte with what a plain session delivers for the same request;
the failures come back as error records; each worker keeps one reelport across tasks; and
once the cluster has closed no reelport or reeldeck of it is left. Every wait is bounded, and
whatever the test started is killed when it fails."""

import math
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

import numpy
from dask.distributed import Client

import process_marks
import reelport
import reelport.dask

FIXTURES = os.environ["REEL_FIXTURE_DIR"]
MARK_NAME = "REELPORT_DASK_TEST_MARK"
MARK = uuid.uuid4().hex


def fixture(name):
    return os.path.join(FIXTURES, name)


def position(seconds, rate):
    return math.floor(seconds * rate + 0.5)


def marked_programs(names=("reelport", "reeldeck")):
    """The pids of live processes named in `names` that carry this test's mark."""
    return process_marks.marked_processes(("%s=%s" % (MARK_NAME, MARK)).encode(), names)


class Cluster:
    """A scheduler and two workers, each its own process, and a client of them."""

    def __init__(self, folder):
        self.processes = []
        environment = dict(os.environ, **{MARK_NAME: MARK})
        scheduler_file = os.path.join(folder, "scheduler.json")
        dask = [sys.executable, "-m", "dask"]
        quiet = {"stdout": subprocess.DEVNULL, "stderr": open(os.path.join(folder, "cluster.log"), "w"),
                 "env": environment}
        self.processes.append(subprocess.Popen(dask + ["scheduler", "--host", "127.0.0.1", "--port", "0",
                                                       "--no-dashboard", "--scheduler-file", scheduler_file], **quiet))
        for number in range(2):
            self.processes.append(subprocess.Popen(
                dask + ["worker", "--scheduler-file", scheduler_file, "--host", "127.0.0.1", "--nthreads", "1",
                        "--no-nanny", "--no-dashboard", "--name", "worker-%d" % number, "--local-directory", folder,
                        "--death-timeout", "60"], **quiet))
        deadline = time.monotonic() + 60
        while not os.path.exists(scheduler_file):
            if time.monotonic() > deadline or self.processes[0].poll() is not None:
                raise AssertionError("the scheduler did not start")
            time.sleep(0.05)
        self.client = Client(scheduler_file=scheduler_file, timeout=60)
        self.client.wait_for_workers(2, timeout=60)

    def close(self):
        """Shuts the scheduler and the workers down and waits for their processes to end."""
        self.client.shutdown()
        for process in self.processes:
            process.wait(timeout=60)

    def kill(self):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                process.wait(timeout=10)
        for pid in marked_programs():
            os.kill(pid, signal.SIGKILL)


class DistributedCluster(unittest.TestCase):
    def test_frames_sound_and_facts_of_good_and_bad_files_on_two_workers(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        cluster = Cluster(folder.name)
        self.addCleanup(cluster.kill)
        reelport.dask.register(cluster.client)

        missing = os.path.join(folder.name, "missing.mp4")
        # A table of requests, the files' rows mixed: shuffled and repeated times, two on one
        # frame, times past the end; an odd width; a file cut off half-way; no media at all.
        rows = [(fixture("h264_aac.mp4"), 2.0), (fixture("vp8_347x199.webm"), 1.5), (missing, 1.0),
                (fixture("h264_aac.mp4"), 0.52), (fixture("truncated.mp4"), 0.5), (fixture("h264_aac.mp4"), 2.0),
                (fixture("random.bin"), 0.0), (fixture("h264_aac.mp4"), 0.5), (fixture("vp8_347x199.webm"), 0.0),
                (fixture("truncated.mp4"), 3.5), (fixture("h264_aac.mp4"), 9.0), (fixture("mpeg4.avi"), 3.0),
                (fixture("audio_mono_11025.wav"), 1.0), (fixture("mpeg4.avi"), 1.0), (missing, 2.0)]
        paths = list(dict.fromkeys(path for path, _ in rows))
        by_file = [(path, time) for path in paths for path_, time in rows if path_ == path]

        records = reelport.dask.frames(rows).compute()
        self.assertEqual([(record["path"], record["time"]) for record in records], by_file)
        kinds = {}
        for record, (path, seconds) in zip(records, by_file):
            expected = self.plain_frame(path, seconds)
            where = "%s at %s s" % (os.path.basename(path), seconds)
            if isinstance(expected, reelport.Error):
                self.assertEqual(record["error"], type(expected).__name__, where)
                self.assertIsNone(record["image"], where)
                kinds[os.path.basename(path)] = record["error"]
                continue
            self.assertIsNone(record["error"], "%s: %s" % (where, record["message"]))
            image, stamp = expected
            self.assertEqual(record["stamp"], stamp, where)
            self.assertTrue(numpy.array_equal(record["image"], image), "%s: not the frame of a plain session" % where)
        self.assertEqual(kinds, {"missing.mp4": "NoFileError", "random.bin": "NotImportableError",
                                 "audio_mono_11025.wav": "StreamError", "h264_aac.mp4": "EndOfStreamError",
                                 "truncated.mp4": "EndOfStreamError"})
        missing_record = next(record for record in records if record["path"] == missing)
        self.assertIn("cannot read %s" % missing, missing_record["message"])

        # One reelport per worker process, kept from one computation to the next.
        servers = cluster.client.run(reelport.dask.server_pid)
        self.assertEqual(len(servers), 2)
        self.assertTrue(any(servers.values()), servers)

        starts = [(fixture("mpeg4.avi"), 3.3), (fixture("h264_aac.mp4"), 1.0), (fixture("mpeg4.avi"), 0.7731),
                  (missing, 0.0), (fixture("video_only.mp4"), 0.5), (fixture("mpeg4.avi"), 3.3)]
        sounds = reelport.dask.sound(starts, 0.25).compute()
        for record in sounds:
            where = "%s at %s s" % (os.path.basename(record["path"]), record["time"])
            if record["path"] == missing or record["path"].endswith("video_only.mp4"):
                self.assertEqual(record["error"], "NoFileError" if record["path"] == missing else "StreamError", where)
                continue
            with reelport.open(record["path"]) as media:
                expected = media.audio.samples(record["time"], 0.25)
                self.assertEqual(record["stamp"], position(record["time"], media.audio.rate) / media.audio.rate)
            self.assertTrue(numpy.array_equal(record["samples"], expected), where)

        facts = reelport.dask.facts([fixture("h264_aac.mp4"), missing, fixture("audio_mono_11025.wav")]).compute()
        self.assertEqual(facts[0]["video"], {"width": 320, "height": 240, "rate": 25.0, "aspect": (4, 3)})
        self.assertEqual(facts[0]["audio"], {"rate": 48000, "channels": 2})
        self.assertAlmostEqual(facts[0]["duration"], 4.0, delta=0.05)
        self.assertEqual((facts[1]["error"], facts[1]["duration"]), ("NoFileError", None))
        self.assertEqual((facts[2]["video"], facts[2]["audio"]["rate"]), (None, 11025))

        after = cluster.client.run(reelport.dask.server_pid)
        for worker, pid in servers.items():
            if pid:
                self.assertEqual(after[worker], pid, "%s started another reelport" % worker)
        self.assertEqual(sorted(marked_programs(("reelport",))), sorted(pid for pid in after.values() if pid))

        cluster.close()
        self.assertEqual(process_marks.settled(marked_programs, 10), [],
                         "reelport or reeldeck left after the cluster closed")

    def plain_frame(self, path, seconds):
        """What a plain session gives for a frame: (image, stamp), or the Error it raises."""
        try:
            with reelport.open(path) as media:
                if media.video is None:
                    return reelport.StreamError("no video", reelport.StreamError.code)
                return media.video.frame_at(seconds), position(seconds, media.video.rate) / media.video.rate
        except reelport.Error as error:
            return error


if __name__ == "__main__":
    unittest.main()
