#!/usr/bin/python3
"""A host of reelport in Python: the same steps and the same report as example_c_api.c.

    /usr/bin/python3 example_python.py clip.mp4

Images are numpy arrays (height x width x 4, BGRA, top row first) and sound n x 2 int16
arrays where numpy is installed; bytes in the same layout otherwise.
"""
import math
import sys

import reelport


def byte_sum(data):
    return sum(memoryview(data).cast("B"))


def main(path):
    with reelport.open(path) as media:
        print("duration: %.3f s" % media.duration)
        if media.video:
            width, height = media.video.size
            print("video: %dx%d, %.3f frames/s" % (width, height, media.video.rate))
        if media.audio:
            print("audio: %d Hz, %d channels" % (media.audio.rate, media.audio.channels))

        def report_sound(start, seconds):
            sound = media.audio.samples(start, seconds)
            frames = len(sound) // 4 if isinstance(sound, bytes) else len(sound)
            print("sound %.3f s to %.3f s: %d sample frames, sum %d"
                  % (start, start + frames / media.audio.rate, frames, byte_sum(sound)))

        if media.video:
            for number, (time, image) in enumerate(media.video):
                print("frame %.3f s: %d bytes, sum %d" % (time, len(memoryview(image).cast("B")), byte_sum(image)))
                if number == 2:
                    break
        if media.audio:
            report_sound(0.0, 0.2)
        middle = media.duration / 2
        if media.video:
            image = media.video.frame_at(middle)
            time = math.floor(middle * media.video.rate + 0.5) / media.video.rate  # the frame showing then
            print("frame %.3f s: %d bytes, sum %d" % (time, len(memoryview(image).cast("B")), byte_sum(image)))
        if media.audio:
            report_sound(math.floor(middle * media.audio.rate + 0.5) / media.audio.rate, 0.1)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: %s MEDIA-FILE" % sys.argv[0])
    try:
        main(sys.argv[1])
    except reelport.Error as error:
        sys.exit("reelport: %s" % error)
