"""A thousand opens leave nothing behind: every open starts a reelport (and reelport a warm
reeldeck launcher and a probe), and every close must end them and release what the session
held. Counted before and after: this process's file descriptors and children (zombies
included), every process that descends from this test wherever it was reparented (found by a
mark in its environment, which children inherit), and the shared memory and semaphores named
after this process."""

import gc
import os
import time
import unittest
import uuid

import process_marks
import reelport

FIXTURE = os.path.join(os.environ["REEL_FIXTURE_DIR"], "h264_aac.mp4")
OPENS = int(os.environ.get("REEL_LEAK_OPENS", "1000"))

MARK_NAME = "REELPORT_LEAK_MARK"
MARK = uuid.uuid4().hex
os.environ[MARK_NAME] = MARK  # before the first open, so that every reelport inherits it
MARK_ENTRY = ("%s=%s" % (MARK_NAME, MARK)).encode()


def descriptors():
    return sorted(os.listdir("/proc/self/fd"))


def children():
    """Our child processes, zombies included."""
    found = []
    for task in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/children" % task) as listing:
            found += listing.read().split()
    return found


def marked_processes():
    """Every live process that carries this test's mark: our descendants, wherever they went."""
    return process_marks.marked_processes(MARK_ENTRY)


def named_objects():
    prefix = "reelhost-%d-" % os.getpid()
    return [name for name in os.listdir("/dev/shm") if name.startswith(prefix) or name.startswith("sem." + prefix)]


class ThousandOpens(unittest.TestCase):
    def test_nothing_is_left_after_a_thousand_opens(self):
        with reelport.open(FIXTURE) as media:  # loads what the module keeps for good
            media.video.frame_at(0.0)
            # The counts see what an open file holds.
            self.assertIn(str(media.server_pid), children())
            self.assertGreaterEqual(len(marked_processes()), 2)  # reelport and its launcher
            # The block and its two semaphores lose their names once reelport has attached.
            self.assertEqual(named_objects(), [])
        self.assertEqual(process_marks.settled(marked_processes), [])
        fds_before = descriptors()

        started = time.monotonic()
        for _ in range(OPENS):
            with reelport.open(FIXTURE) as media:
                self.assertIsNotNone(media.video)
        elapsed = time.monotonic() - started
        print("\n%d opens in %.1f s, %.1f ms each" % (OPENS, elapsed, 1000 * elapsed / OPENS))

        self.assertEqual(children(), [], "children left")
        self.assertEqual(process_marks.settled(marked_processes), [], "processes left")
        self.assertEqual(named_objects(), [], "shared memory or semaphores left")
        self.assertEqual(descriptors(), fds_before, "descriptors left")


class FramesWithoutNumpy(unittest.TestCase):
    """Without numpy a frame comes as bytes: the buffer it is read into must go as soon as the
    frame is given, not wait for a garbage collection (8 MB a frame at 1080p)."""

    def test_reading_frames_leaves_no_cycles(self):
        saved, reelport.numpy = reelport.numpy, None
        gc.collect()
        gc.disable()
        try:
            with reelport.open(FIXTURE) as media:
                for number in range(40):
                    self.assertIsInstance(media.video.frame_at(number / 25.0), bytes)
                images, _ = media.video.frames_at([0.0, 0.4, 0.2])
                self.assertEqual(len(images), 3)
                for _ in range(40):
                    media.video.frame_at(0.5)
            self.assertLess(gc.collect(), 40, "frames left in reference cycles")
        finally:
            gc.enable()
            reelport.numpy = saved


if __name__ == "__main__":
    unittest.main()
