"""The Python module on the real reelport and the media fixtures, compared with what the C++
host library delivers for the same files (through reelhost, which is built on it: its BMP
files hold the frames as delivered, bottom row first, and its WAV files the chunks' bytes)."""

import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy

import reelport

FIXTURES = os.environ["REEL_FIXTURE_DIR"]
REELHOST = os.path.join(os.environ["REEL_BIN_DIR"], "reelhost")


def fixture(name):
    return os.path.join(FIXTURES, name)


def host_frames(path):
    """[(time, image)] of every frame reelhost writes, each image turned top row first."""
    with tempfile.TemporaryDirectory() as folder:
        listing = subprocess.run([REELHOST, "frames", path, "--out", folder, "--format", "bmp"], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout.split()
        frames = []
        for name in listing:
            with open(name, "rb") as bmp:
                data = bmp.read()
            offset = int.from_bytes(data[10:14], "little")
            width = int.from_bytes(data[18:22], "little")
            height = int.from_bytes(data[22:26], "little", signed=True)
            assert height > 0, "%s is not bottom-up" % name
            image = numpy.frombuffer(data, numpy.uint8, width * height * 4, offset).reshape(height, width, 4)
            # frame-HH-MM-SS.mmm.bmp
            hours, minutes, rest = os.path.basename(name)[len("frame-"):-len(".bmp")].split("-")
            frames.append((int(hours) * 3600 + int(minutes) * 60 + float(rest), image[::-1]))
        return frames


def host_sound(path):
    """The whole sound reelhost writes, as n x 2 int16."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "sound.wav")
        subprocess.run([REELHOST, "audio", path, "--out", out], check=True, stdout=subprocess.DEVNULL)
        with wave.open(out) as wav:
            assert (wav.getnchannels(), wav.getsampwidth()) == (2, 2)
            return numpy.frombuffer(wav.readframes(wav.getnframes()), "<i2").reshape(-1, 2)


def kill_and_wait(pid):
    """Kills a child and waits until it has ended (a zombie until the library reaps it)."""
    os.kill(pid, 9)
    for _ in range(500):
        with open("/proc/%d/stat" % pid) as stat:
            if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                return
        time.sleep(0.01)
    raise AssertionError("process %d did not end" % pid)


def position(seconds, rate):
    return math.floor(seconds * rate + 0.5)


class FramesAndSamples(unittest.TestCase):
    """Every frame and sample equals the C++ host library's; seeks land on the frame and the
    sample frame of the time asked for."""

    def test_every_frame_equals_the_host_librarys_turned_top_down(self):
        for name, size in [("h264_aac.mp4", (320, 240)), ("vp8_347x199.webm", (347, 199)), ("mpeg4.avi", (320, 240))]:
            with self.subTest(name), reelport.open(fixture(name)) as media:
                self.assertEqual(media.video.size, size)
                self.assertEqual(media.video.rate, 25.0)
                expected = host_frames(fixture(name))
                frames = list(media.video)
                self.assertEqual(len(frames), len(expected))
                for number, ((time, image), (host_time, host_image)) in enumerate(zip(frames, expected)):
                    self.assertEqual(image.shape, (size[1], size[0], 4))
                    self.assertEqual(image.dtype, numpy.uint8)
                    self.assertAlmostEqual(time, number / 25.0, places=9)
                    self.assertAlmostEqual(time, host_time, places=3)
                    if not numpy.array_equal(image, host_image):
                        rows = numpy.nonzero((image != host_image).any(axis=(1, 2)))[0]
                        self.fail("%s: frame %d differs in rows %s" % (name, number, rows[:5]))

    def test_all_the_sound_equals_the_host_librarys(self):
        for name in ["h264_aac.mp4", "mpeg4.avi", "audio_mono_11025.wav"]:
            with self.subTest(name), reelport.open(fixture(name)) as media:
                sound = media.audio.samples()
                self.assertEqual(sound.dtype, numpy.int16)
                self.assertEqual(sound.shape[1], 2)
                expected = host_sound(fixture(name))
                self.assertEqual(sound.shape, expected.shape)
                self.assertTrue(numpy.array_equal(sound, expected))

    def test_samples_from_a_time_are_those_of_the_whole_sound_there(self):
        # Not AAC: its noise substitution draws from a generator that a seek resets.
        for name, times in [("mpeg4.avi", [(1.5, 0.25), (0.0, 0.05), (3.3, 2.0), (0.7731, 1.0)]),
                            ("audio_mono_11025.wav", [(0.3, 0.1), (2.95, 1.0), (1.0001, 0.0)])]:
            with self.subTest(name), reelport.open(fixture(name)) as media:
                rate = media.audio.rate
                whole = media.audio.samples()
                for start, duration in times:
                    first = position(start, rate)
                    wanted = min(position(duration, rate), len(whole) - first)
                    part = media.audio.samples(start, duration)
                    self.assertEqual(len(part), wanted, "%s from %s s for %s s" % (name, start, duration))
                    self.assertTrue(numpy.array_equal(part, whole[first:first + wanted]),
                                    "%s from %s s for %s s" % (name, start, duration))

    def test_frame_at_is_the_frame_showing_then(self):
        with reelport.open(fixture("h264_longgop.mp4")) as media:
            frames = [image for _, image in media.video]  # the readers end: frame_at makes new ones
            for seconds in [9.6, 0.52, 11.96, 0.0, 5.019, 5.021]:
                number = position(seconds, media.video.rate)
                self.assertTrue(numpy.array_equal(media.video.frame_at(seconds), frames[number]),
                                "frame_at(%s) is not frame %d" % (seconds, number))
            # Iteration after a seek starts again from the start.
            self.assertTrue(numpy.array_equal(next(iter(media.video)).image, frames[0]))
            later = media.video.frames(start=10.0)
            self.assertTrue(numpy.array_equal(next(later).image, frames[250]))

    def test_properties(self):
        with reelport.open(fixture("h264_aac.mp4")) as media:
            self.assertAlmostEqual(media.duration, 4.0, delta=0.05)
            self.assertEqual((media.video.size, media.video.aspect), ((320, 240), (4, 3)))
            self.assertAlmostEqual(media.video.frame_duration, 0.04)
            self.assertEqual((media.audio.rate, media.audio.channels), (48000, 2))
        with reelport.open(fixture("video_only.mp4")) as media:
            self.assertIsNone(media.audio)
        with reelport.open(fixture("audio_mono_11025.wav")) as media:
            self.assertIsNone(media.video)
            self.assertEqual(media.audio.rate, 11025)
        self.assertEqual(reelport.library_version(), os.environ["REEL_VERSION"])

    def test_colour(self):
        cases = [("colour_bt709_tv.mp4", ("bt709", "limited", "bt709", "bt709", 8, "BT.709 limited")),
                 ("colour_hlg.mp4", ("bt2020nc", "limited", "bt2020", "arib-std-b67", 10, "tone-mapped from HLG")),
                 ("h264_aac.mp4", ("unknown", "unknown", "unknown", "unknown", 8, "BT.601 limited"))]
        for name, expected in cases:
            with self.subTest(name), reelport.open(fixture(name)) as media:
                self.assertEqual(media.video.colour, reelport.Colour(*expected))
                self.assertEqual(media.video.colour.conversion, expected[-1])


class Batches(unittest.TestCase):
    """frames_at() and its kin deliver what frame_at() and samples() deliver, time by time."""

    def test_frames_at_shuffled_and_repeated_times_are_those_of_frame_at(self):
        # An odd width, and a ten-second group of pictures; two times on one frame (0.52, 0.5).
        for name, times in [("vp8_347x199.webm", [1.5, 0.0, 1.5, 0.52, 1.96, 0.5, 0.04, 0.08]),
                            ("h264_longgop.mp4", [11.96, 0.5, 6.0, 6.04, 0.5, 6.08, 0.0])]:
            with self.subTest(name), reelport.open(fixture(name)) as media:
                expected = [(media.video.frame_at(t), position(t, 25) / 25) for t in times]
                for run in range(2):
                    images, stamps = media.video.frames_at(times)
                    self.assertEqual(images.shape, (len(times), media.video.height, media.video.width, 4))
                    self.assertEqual(images.dtype, numpy.uint8)
                    for index, (image, stamp) in enumerate(expected):
                        self.assertEqual(stamps[index], stamp, "run %d, entry %d" % (run, index))
                        self.assertTrue(numpy.array_equal(images[index], image),
                                        "%s, run %d: entry %d (%s s) is not frame_at's" % (name, run, index,
                                                                                          times[index]))

    def test_bad_entries_raise_naming_them_and_the_rest_is_delivered(self):
        with reelport.open(fixture("h264_aac.mp4")) as media:
            times = [2.0, float("nan"), 4.5, -1.0, 0.0, 2.0, 3.96]
            with self.assertRaises(reelport.BatchError) as raised:
                media.video.frames_at(times)
            error = raised.exception
            self.assertEqual(sorted(error.errors), [1, 2, 3])
            self.assertIsInstance(error.errors[1], reelport.ArgumentError)
            self.assertIsInstance(error.errors[2], reelport.EndOfStreamError)
            self.assertIsInstance(error.errors[3], reelport.ArgumentError)
            self.assertIn("3 of 7 times gave no frame: entry 1: nan is no time", str(error))
            self.assertIn("entry 2: no frame at 4.5 s: it lies past the end", str(error))
            for index in [0, 4, 5, 6]:
                self.assertEqual(error.stamps[index], position(times[index], 25) / 25)
                self.assertTrue(numpy.array_equal(error.images[index], media.video.frame_at(times[index])), index)
            for index in [1, 2, 3]:
                self.assertTrue(math.isnan(error.stamps[index]))
                self.assertFalse(error.images[index].any())
            empty, stamps = media.video.frames_at([])
            self.assertEqual((empty.shape, len(stamps)), ((0, 240, 320, 4), 0))

    def test_frames_in_range_stop_at_the_end_of_the_stream(self):
        with reelport.open(fixture("h264_aac.mp4")) as media:
            every = [image for _, image in media.video]
            images, stamps = media.video.frames_in_range()
            self.assertEqual(len(images), len(every))
            self.assertTrue(all(numpy.array_equal(a, b) for a, b in zip(images, every)))
            images, stamps = media.video.frames_in_range(3.5, 9.0, 0.25)
            self.assertEqual(list(stamps), [3.52, 3.76])
            self.assertTrue(numpy.array_equal(images[1], every[94]))
            with self.assertRaises(reelport.ArgumentError):
                media.video.frames_in_range(0.0, 1.0, 0.0)

    def test_samples_at_are_those_of_samples(self):
        with reelport.open(fixture("mpeg4.avi")) as media:
            starts = [3.3, 0.7731, 3.3, 0.0, 4.5]
            segments = media.audio.samples_at(starts, 0.25)
            for start, segment in zip(starts, segments):
                self.assertTrue(numpy.array_equal(segment, media.audio.samples(start, 0.25)), start)
            self.assertEqual(len(segments[-1]), 0)  # past the end
            with self.assertRaises(reelport.ArgumentError):
                media.audio.samples_at([1.0, -2.0], 0.1)


class Sessions(unittest.TestCase):
    def test_one_reelport_serves_one_file_after_another(self):
        with reelport.Session() as session:
            pid = session.server_pid
            first = session.open(fixture("h264_aac.mp4"))
            second = session.open(fixture("mpeg4.avi"))  # closes the first
            self.assertTrue(first.closed)
            self.assertEqual(second.server_pid, pid)
            with self.assertRaises(reelport.ClosedError):
                first.video.frame_at(1.0)
            with reelport.open(fixture("mpeg4.avi")) as alone:
                self.assertTrue(numpy.array_equal(second.video.frame_at(1.0), alone.video.frame_at(1.0)))
            second.close()  # the file, not the session
            with session.open(fixture("vp8_347x199.webm")) as third:
                self.assertEqual(third.video.size, (347, 199))
            self.assertEqual(session.server_pid, pid)
        self.assertTrue(session.closed)
        self.assertTrue(settled_gone(pid), "reelport %d still runs after the session's end" % pid)
        with self.assertRaises(reelport.ClosedError):
            session.open(fixture("h264_aac.mp4"))


def settled_gone(pid, seconds=5.0):
    """Whether process `pid` is gone (or a zombie) within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.01)
    return False


class Errors(unittest.TestCase):
    """Each failure raises its class with the C library's message."""

    def assertRaisesWith(self, error_class, fragment, code):
        return _Checked(self, self.assertRaises(error_class), fragment, code)

    def test_files_that_cannot_be_opened(self):
        with self.assertRaisesWith(reelport.NoFileError, "No such file or directory", 2):
            reelport.open(fixture("no-such-file.mp4"))
        with self.assertRaisesWith(reelport.NoFileError, "is not a regular file", 2):
            reelport.open(FIXTURES)
        with self.assertRaisesWith(reelport.NotImportableError, "random.bin cannot be imported", 3):
            reelport.open(fixture("random.bin"))
        with self.assertRaisesWith(reelport.ArgumentError, "reelport takes at most 259", 1):
            reelport.open("/" + "a" * 300)

    def test_reads_past_the_end_and_bad_arguments(self):
        with reelport.open(fixture("h264_aac.mp4")) as media:
            with self.assertRaisesWith(reelport.EndOfStreamError, "the video stream has ended", 5):
                media.video.frame_at(4.5)
            self.assertEqual(len(media.audio.samples(4.5, 1.0)), 0)
            with self.assertRaisesWith(reelport.ArgumentError, "a time is a finite number >= 0", 1):
                media.video.frame_at(-1.0)
            with self.assertRaisesWith(reelport.ArgumentError, "a time is a finite number >= 0", 1):
                media.audio.samples(float("nan"), 1.0)
            with self.assertRaisesWith(reelport.ArgumentError, "finite number of seconds", 1):
                media.audio.samples(0.0, -1.0)
            # The file still reads.
            self.assertEqual(media.video.frame_at(1.0).shape, (240, 320, 4))

    def test_use_after_close(self):
        media = reelport.open(fixture("h264_aac.mp4"))
        video, audio = media.video, media.audio
        media.close()
        media.close()
        self.assertTrue(media.closed)
        for use in [lambda: video.frame_at(1.0), lambda: audio.samples(0.0, 1.0), lambda: next(iter(video)),
                    lambda: media.seek(1.0), lambda: media.server_pid]:
            with self.assertRaisesWith(reelport.ClosedError, "h264_aac.mp4 is closed", 6):
                use()

    def test_reelport_that_cannot_start_or_dies(self):
        with self.assertRaisesWith(reelport.ServerError, "cannot start /nonexistent/reelport", 8):
            reelport.open(fixture("h264_aac.mp4"), server="/nonexistent/reelport")
        with reelport.open(fixture("h264_aac.mp4")) as media:
            kill_and_wait(media.server_pid)
            with self.assertRaisesWith(reelport.ServerError, "reelport is not running; Seek was not sent", 8):
                media.video.frame_at(1.0)

    def test_reelport_that_does_not_answer(self):
        # A stand-in for reelport that ends without attaching fails the open at its start.
        with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as script:
            script.write("#!/bin/sh\nexec sleep 0.3\n")
        try:
            os.chmod(script.name, 0o700)
            with self.assertRaisesWith(reelport.ServerError, "ended without attaching", 8):
                reelport.open(fixture("h264_aac.mp4"), server=script.name)
        finally:
            os.unlink(script.name)
        # reelport with a test source (tests/server/fake_media_source.cpp) that ends, or takes
        # too long, while a request waits for its answer.
        fake = os.path.join(os.environ["REEL_BIN_DIR"], "reelport_fake")
        for description, timeout, error_class, fragment, code in [
                ("end_in GetInfo", 10.0, reelport.ServerError, "reelport ended without answering GetSourceInfo", 8),
                ("pause_in GetInfo 30000", 0.2, reelport.ServerTimeoutError,
                 "did not answer GetSourceInfo within 200 ms", 9)]:
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "clip.fake")
                with open(path, "w") as source:
                    source.write("streams 1 2\n%s\n" % description)
                with self.subTest(fragment), self.assertRaisesWith(error_class, fragment, code):
                    reelport.open(path, server=fake, timeout=timeout)


class _Checked:
    """assertRaises that also checks the message and the code."""

    def __init__(self, test, context, fragment, code):
        self.test, self.context, self.fragment, self.code = test, context, fragment, code

    def __enter__(self):
        return self.context.__enter__()

    def __exit__(self, *exc_info):
        handled = self.context.__exit__(*exc_info)
        error = self.context.exception
        self.test.assertIn(self.fragment, str(error))
        self.test.assertEqual(error.code, self.code)
        self.test.assertIsInstance(error, reelport.Error)
        return handled


class WithoutNumpy(unittest.TestCase):
    def test_bytes_in_the_same_layout(self):
        # A fresh interpreter in which numpy cannot be imported.
        program = (
            "import sys; sys.modules['numpy'] = None\n"
            "import reelport\n"
            "with reelport.open(sys.argv[1]) as media:\n"
            "    image = media.video.frame_at(1.0)\n"
            "    sound = media.audio.samples(1.0, 0.5)\n"
            "    images, stamps = media.video.frames_at([1.0, 0.0])\n"
            "    assert isinstance(image, bytes) and isinstance(sound, bytes)\n"
            "    assert images[0] == image and stamps == [1.0, 0.0]\n"
            "    sys.stdout.buffer.write(image + sound + images[1])\n")
        output = subprocess.run([sys.executable, "-c", program, fixture("mpeg4.avi")], check=True,
                                stdout=subprocess.PIPE).stdout
        with reelport.open(fixture("mpeg4.avi")) as media:
            image = media.video.frame_at(1.0)
            sound = media.audio.samples(1.0, 0.5)
            first = media.video.frame_at(0.0)
        self.assertEqual(len(output), image.nbytes + sound.nbytes + first.nbytes)
        self.assertEqual(output, image.tobytes() + sound.tobytes() + first.tobytes())


class HeaderLayout(unittest.TestCase):
    """The module's ctypes structures and codes are those of reelport.h, as a C program
    compiled against the header (c_layout.c) prints them."""

    STRUCTS = {"reelport_video_format": reelport._VideoFormat, "reelport_video_colour": reelport._VideoColour,
               "reelport_audio_format": reelport._AudioFormat,
               "reelport_frame": reelport._Frame, "reelport_chunk": reelport._Chunk,
               "reelport_batch_entry": reelport._BatchEntry}
    ERRORS = [(reelport.ArgumentError, "REELPORT_ERROR_ARGUMENT"), (reelport.NoFileError, "REELPORT_ERROR_NO_FILE"),
              (reelport.NotImportableError, "REELPORT_ERROR_NOT_IMPORTABLE"),
              (reelport.StreamError, "REELPORT_ERROR_BAD_STREAM"), (reelport.EndOfStreamError, "REELPORT_ERROR_END"),
              (reelport.ClosedError, "REELPORT_ERROR_CLOSED"), (reelport.ServerError, "REELPORT_ERROR_SERVER"),
              (reelport.ServerTimeoutError, "REELPORT_ERROR_TIMEOUT"),
              (reelport._ERRORS[10], "REELPORT_ERROR_NO_MEMORY"),
              (reelport.OtherProcessError, "REELPORT_ERROR_OTHER_PROCESS")]

    @classmethod
    def setUpClass(cls):
        output = subprocess.run([os.environ["REEL_C_LAYOUT"]], check=True, stdout=subprocess.PIPE).stdout
        cls.c = json.loads(output)

    def test_structures(self):
        self.assertEqual(sorted(self.c["structs"]), sorted(self.STRUCTS))
        for name, structure in self.STRUCTS.items():
            with self.subTest(name):
                c = self.c["structs"][name]
                self.assertEqual([field[0] for field in structure._fields_], [field["name"] for field in c["fields"]])
                for field in c["fields"]:
                    mirrored = getattr(structure, field["name"])
                    self.assertEqual((mirrored.offset, mirrored.size), (field["offset"], field["size"]),
                                     "%s.%s: offset and size" % (name, field["name"]))
                self.assertEqual(ctypes.sizeof(structure), c["size"])

    def test_enums_are_passed_as_ints(self):
        for name, size in self.c["enum_sizes"].items():
            self.assertEqual(ctypes.sizeof(ctypes.c_int), size, name)

    def test_error_codes(self):
        constants = self.c["constants"]
        for error_class, name in self.ERRORS:
            with self.subTest(name):
                self.assertEqual(error_class.code, constants[name])
                self.assertIs(reelport._ERRORS[constants[name]], error_class)
        # Every failure has its class but BUFFER_TOO_SMALL: the module always passes a buffer of
        # the format's size, and a code without a class would still raise reelport.Error.
        failures = {value for name, value in constants.items()
                    if name.startswith("REELPORT_ERROR_") and name != "REELPORT_ERROR_BUFFER_TOO_SMALL"}
        self.assertEqual(set(reelport._ERRORS), failures)
        self.assertEqual(constants["REELPORT_OK"], 0)  # _check() takes 0 for success

    def test_colour_text_size(self):
        self.assertEqual(reelport._COLOUR_TEXT_SIZE, self.c["constants"]["REELPORT_COLOUR_TEXT_SIZE"])

    def test_stream_types(self):
        self.assertEqual((reelport._VIDEO, reelport._AUDIO),
                         (self.c["constants"]["REELPORT_STREAM_VIDEO"], self.c["constants"]["REELPORT_STREAM_AUDIO"]))


if __name__ == "__main__":
    unittest.main()
