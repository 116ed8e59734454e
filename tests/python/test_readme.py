"""The Python examples of README.md run as written: each in a folder of its own that holds
clip.mp4 (4 s of 320x240 at 25 frames/s with sound) and one more .mp4 file, and each prints
what the README says it prints."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

FIXTURES = os.environ["REEL_FIXTURE_DIR"]
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def examples():
    with open(README) as readme:
        return re.findall(r"```python\n(.*?)```", readme.read(), re.S)


def run(example):
    """What the example prints, run in a folder with clip.mp4 and video_only.mp4."""
    with tempfile.TemporaryDirectory() as folder:
        for name in ["clip.mp4", "video_only.mp4"]:
            shutil.copy(os.path.join(FIXTURES, "h264_aac.mp4" if name == "clip.mp4" else name),
                        os.path.join(folder, name))
        script = os.path.join(folder, "example.py")
        with open(script, "w") as file:
            file.write(example)
        done = subprocess.run([sys.executable, script], cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError("the example failed:\n%s\n%s" % (example, done.stderr))
        return done.stdout


class Examples(unittest.TestCase):
    def test_the_readmes_python_examples(self):
        found = examples()
        self.assertEqual(len(found), 2, "the README's Python examples")
        batch, dask = found
        self.assertEqual(run(batch).splitlines(),
                         ["(4, 240, 320, 4) [3.0, 0.52, 3.0, 1.0]",
                          "{1: EndOfStreamError('no frame at 60.0 s: it lies past the end of the video stream')}"])
        printed = run(dask).splitlines()
        self.assertEqual(sorted(printed), sorted([
            "clip.mp4 1.0 1.0 (240, 320, 4)", "clip.mp4 0.5 0.52 (240, 320, 4)",
            "video_only.mp4 1.0 1.0 (240, 320, 4)", "video_only.mp4 0.5 0.52 (240, 320, 4)",
            "missing.mp4 1.0 None NoFileError", "missing.mp4 0.5 None NoFileError"]))


if __name__ == "__main__":
    unittest.main()
