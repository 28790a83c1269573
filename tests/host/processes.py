"""Processes a host test started through another (qk debug's qk run, say):
their pids, read from the parent's own /proc children lists (no scan of
every process), and a bounded wait for them to end on pidfds, which turn
readable the moment a process ends: an event, not a poll.  Watch a process
while it is known to run (a pidfd names that process, never a later one
given its pid).  Imported by the python host tests."""
import os
import select
import time


def children(pid):
    """The pids whose parent is pid (each of its threads' children)."""
    out = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                out += [int(c) for c in f.read().split()]
        except (OSError, ValueError):
            pass
    return out


def descendants(pid):
    """Every process below pid: its children, theirs, and so on."""
    out, todo = [], children(pid)
    while todo:
        c = todo.pop()
        out.append(c)
        todo += children(c)
    return out


def watch(pids):
    """A pidfd for each pid still there (one already ended and reaped has
    none: nothing is left to wait for)."""
    fds = []
    for p in pids:
        try:
            fds.append(os.pidfd_open(p))
        except OSError:
            pass
    return fds


def wait_ended(fds, seconds):
    """Waits until every watched process has ended, at most seconds; closes
    the pidfds.  The number of processes still running."""
    until = time.monotonic() + seconds
    running = list(fds)
    while running:
        left = until - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select(running, [], [], left)
        running = [fd for fd in running if fd not in ready]
    for fd in fds:
        os.close(fd)
    return len(running)
