"""Files per second over a set of files, ten frames from each, for bench/run.sh:

    python3 files_bench.py FILE...

Each way starts from nothing but the files (and, for Dask, a cluster already running) and
keeps the frames where they were decoded (Dask: on the workers, counted there):
  loop        the plain per-file loop: reelport.open() for each file, frame_at() for each time
              in the order given
  loop_batch  one Session for all files, frames_at() of each file's times
  dask1/dask2 reelport.dask.frames() on a local cluster of one and of two worker processes,
              one thread each; the cluster's start is not counted, each worker's first reelport is
Prints one line of key=value pairs (files per second) and exits with 1 when a frame failed.
"""
import random
import sys
import time

from dask.distributed import Client, LocalCluster

import reelport
import reelport.dask

FRAMES_PER_FILE = 10


def times_of(duration):
    """Ten times spread over the file, shuffled (the same order on every run)."""
    times = [duration * (index + 0.5) / FRAMES_PER_FILE for index in range(FRAMES_PER_FILE)]
    random.Random(7).shuffle(times)
    return times


def per_second(count, started):
    return "%.2f" % (count / (time.monotonic() - started))


def main(paths):
    with reelport.open(paths[0]) as media:
        times = times_of(media.duration)
    figures = {"files": str(len(paths))}

    started = time.monotonic()
    for path in paths:
        with reelport.open(path) as media:
            for seconds in times:
                media.video.frame_at(seconds)
    figures["loop_fps"] = per_second(len(paths), started)

    started = time.monotonic()
    with reelport.Session() as session:
        for path in paths:
            with session.open(path) as media:
                media.video.frames_at(times)
    figures["loop_batch_fps"] = per_second(len(paths), started)

    good = len(paths) * FRAMES_PER_FILE
    for workers in [1, 2]:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            reelport.dask.register(client)
            requests = {path: times for path in paths}
            started = time.monotonic()
            delivered = reelport.dask.frames(requests).map(lambda record: record["error"] is None).sum().compute()
            figures["dask%d_fps" % workers] = per_second(len(paths), started)
            if delivered != good:
                print("files_bench: %d of %d frames came" % (delivered, good), file=sys.stderr)
                return 1
    print(" ".join("%s=%s" % item for item in figures.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
