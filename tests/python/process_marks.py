"""Finding the processes that descend from a test, wherever they were reparented: the test puts
a mark into the environment that its children inherit, and looks for it in /proc; and waiting
for them to be gone."""

import os
import time


def marked_processes(entry, names=None):
    """The pids of the live processes other than this one whose environment holds `entry`
    (b"NAME=value"), of those whose program is named in `names` when given."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            if names is not None:
                with open("/proc/%s/comm" % pid) as comm:
                    if comm.read().strip() not in names:
                        continue
            with open("/proc/%s/environ" % pid, "rb") as environ:
                if entry in environ.read().split(b"\0"):  # a zombie's environment is empty
                    found.append(int(pid))
        except OSError:  # ended meanwhile, or not ours to read
            pass
    return found


def settled(count, seconds=5.0):
    """Waits up to `seconds` for `count()` to come out empty (a launcher ends just after its
    reelport); returns what it last found."""
    deadline = time.monotonic() + seconds
    while True:
        found = count()
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.02)
