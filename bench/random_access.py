"""Random access from Python: one frame at each of a list of times, in the order given, with
reelport (reelport.open, VideoStream.frame_at), PyAV (a seek back to a key frame, then decoding
on to the frame showing at the time) and OpenCV (VideoCapture at the frame's number). Each
reader runs in a process of its own, whose peak memory (with its children: reelport and its
workers) is sampled from /proc meanwhile: proportional shares (PSS), and plain RSS summed.

    python3 bench/random_access.py FILE T1 T2 ...

Prints one line per reader: reader=NAME ms_per_frame=MEAN median_ms=MEDIAN peak_mb=MB (PSS)
peak_rss_mb=MB.
Benchmark use only; needs python3-av and python3-opencv, and the reelport module and library
(PYTHONPATH and REELPORT_LIBRARY as the tests set them).
"""

import os
import statistics
import subprocess
import sys
import threading
import time


def read_reelport(path, times):
    import reelport
    with reelport.open(path) as media:
        for seconds in times:
            media.video.frame_at(seconds)
            yield


def read_pyav(path, times):
    import av
    with av.open(path) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        rate = stream.average_rate
        for seconds in times:
            # The frame showing at the time: the last whose time is at or before it, as the
            # others' frame numbers count from the start.
            wanted = round(seconds * rate) / rate
            container.seek(int(wanted / stream.time_base), stream=stream, backward=True, any_frame=False)
            for frame in container.decode(stream):
                if frame.time is not None and frame.time + 0.5 / rate >= wanted:
                    frame.to_ndarray(format="bgra")
                    break
            yield


def read_opencv(path, times):
    import cv2
    capture = cv2.VideoCapture(path)
    rate = capture.get(cv2.CAP_PROP_FPS)
    for seconds in times:
        capture.set(cv2.CAP_PROP_POS_FRAMES, round(seconds * rate))
        capture.read()
        yield
    capture.release()


READERS = {"reelport": read_reelport, "pyav": read_pyav, "opencv": read_opencv}
LIMIT_SECONDS = 600  # for one reader's whole list


def run_one(name, path, times):
    """In the reader's own process: the milliseconds of each frame, one per line."""
    started = time.perf_counter()
    for _ in READERS[name](path, times):
        now = time.perf_counter()
        print(f"{1000 * (now - started):.3f}", flush=True)
        started = now


def children_of(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                found += [int(child) for child in listing.read().split()]
    except OSError:
        pass
    return found


def tree_memory_kb(root):
    """The resident kilobytes of `root` and every process below it: summed as each process
    counts them (RSS, which counts a page shared by several processes, such as the frame ring
    or a forked worker's libraries, once in each), and as their proportional shares (PSS,
    which counts such a page once in all)."""
    rss = pss = 0
    pending = [root]
    while pending:
        pid = pending.pop()
        pending.extend(children_of(pid))
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            continue
    return rss, pss


def measure(name, path, times):
    process = subprocess.Popen([sys.executable, __file__, "--one", name, path] + [str(t) for t in times],
                               stdout=subprocess.PIPE, text=True)
    peak = [0, 0]

    def sample():
        while process.poll() is None:
            rss, pss = tree_memory_kb(process.pid)
            peak[0], peak[1] = max(peak[0], rss), max(peak[1], pss)
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        output, _ = process.communicate(timeout=LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        # A reader that hangs (PyAV's threaded decoder has been seen to, after a seek) is
        # reported as failed rather than holding the whole bench.
        process.kill()
        output, _ = process.communicate()
        output = ""
    sampler.join()
    frames = [float(line) for line in output.split()]
    if process.returncode != 0 or len(frames) != len(times):
        print(f"reader={name} failed", flush=True)
        return
    print(f"reader={name} ms_per_frame={statistics.mean(frames):.1f} median_ms={statistics.median(frames):.1f} "
          f"peak_mb={peak[1] / 1024:.1f} peak_rss_mb={peak[0] / 1024:.1f}", flush=True)


def main():
    if len(sys.argv) > 3 and sys.argv[1] == "--one":
        run_one(sys.argv[2], sys.argv[3], [float(t) for t in sys.argv[4:]])
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, times = sys.argv[1], [float(t) for t in sys.argv[2:]]
    for name in READERS:
        measure(name, path, times)


if __name__ == "__main__":
    main()
