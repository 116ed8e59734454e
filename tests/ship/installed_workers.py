"""Checks the workers that an installed reelport runs while it streams a file: every one is the
reeldeck beside it, started in the launcher role or forked from that launcher, and a worker's
reading half is under a system call filter when the build confines it.

    PYTHONPATH=INSTALLED-MODULE-DIR python3 installed_workers.py BIN-DIR FIXTURE CONFINED(0|1)
"""
import os
import sys

import reelport


def status(pid, key):
    with open("/proc/%d/status" % pid) as lines:
        for line in lines:
            if line.startswith(key + ":"):
                return line.split(":", 1)[1].strip()
    return ""


def descendants(root):
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as stat:
                    # The name in parentheses may hold spaces; the fields after it do not.
                    parents[int(name)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass  # ended while listed
    found, frontier = [], [root]
    while frontier:
        parent = frontier.pop()
        children = [pid for pid, ppid in parents.items() if ppid == parent]
        found += children
        frontier += children
    return found


def main(bin_dir, fixture, confined):
    deck = os.path.join(bin_dir, "reeldeck")
    with reelport.open(fixture) as media:
        next(iter(media.video))  # a run streams the file, waiting on its full pipes
        server = media.server_pid
        assert os.readlink("/proc/%d/exe" % server) == os.path.join(bin_dir, "reelport")
        workers = []
        for pid in descendants(server):
            try:
                exe = os.readlink("/proc/%d/exe" % pid)
                with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")[1:-1]
                seccomp = status(pid, "Seccomp")
            except OSError:
                continue
            workers.append((pid, exe, arguments, seccomp))
        described = "\n".join("  %d %s %r Seccomp %s" % worker for worker in workers)
        assert workers, "reelport %d runs no worker" % server
        assert all(exe == deck for _, exe, _, _ in workers), "a worker that is not %s:\n%s" % (deck, described)
        # The launcher forks each worker, so all of them carry its command line; it stays
        # unconfined, and so does the half of a run that connects the pipes.
        assert len(workers) >= 2, "no worker beside the launcher:\n" + described
        assert all(arguments == [b"--launcher"] for _, _, arguments, _ in workers), \
            "a worker not started from the launcher:\n" + described
        filtered = [worker for worker in workers if worker[3] == "2"]
        assert len(filtered) < len(workers), "the launcher is confined:\n" + described
        if confined:
            assert filtered, "no worker is confined:\n" + described
        else:
            assert not filtered, "a worker is confined in a build without confinement:\n" + described
        print("workers of the installed reelport:\n" + described)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: %s BIN-DIR FIXTURE CONFINED" % sys.argv[0])
    main(sys.argv[1], sys.argv[2], sys.argv[3] == "1")
