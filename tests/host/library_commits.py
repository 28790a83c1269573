#!/usr/bin/env python3
"""Waits for a number of committed writes to the library file in a folder.

usage: library_commits.py FOLDER COUNT
       library_commits.py FOLDER -

Each write transaction of the library's SQLite file ends by removing its
rollback journal (qklibrary.sqlite-journal); the folder is watched through
inotify and each removal counted.  The journal's creation is watched too,
though not counted: inotify merges an event with an identical one still
unread at the tail of its queue, so two removals in a row would count once
when this reader falls behind; a creation between them keeps them apart.  "watching" goes to standard output once
the watch is set (before it, nothing is missed after it); the script ends
with status 0 after COUNT removals, so that a test can act once that much
of a store is on disk, without looking at the file meanwhile.  With "-" for COUNT, the removals
are counted until standard input ends, then their number is printed (how
many commits a given store makes).
"""
import ctypes
import os
import select
import struct
import sys

IN_CREATE = 0x100
IN_DELETE = 0x200
JOURNAL = b"qklibrary.sqlite-journal"


def main():
    folder, until_input_ends = sys.argv[1], sys.argv[2] == "-"
    count = 0 if until_input_ends else int(sys.argv[2])
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(0)
    if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(folder), IN_CREATE | IN_DELETE) < 0:
        print("library_commits: inotify: " + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 2
    print("watching", flush=True)
    seen = 0
    while until_input_ends or seen < count:
        if until_input_ends:
            ready, _, _ = select.select([fd, sys.stdin], [], [])
            if fd not in ready:
                if sys.stdin.buffer.read1(4096):
                    continue
                # The input ended after the work: what it committed is queued.
                ready, _, _ = select.select([fd], [], [], 0)
                if not ready:
                    print(seen)
                    return 0
        events = os.read(fd, 65536)
        at = 0
        while at < len(events):
            _, mask, _, size = struct.unpack_from("iIII", events, at)
            name = events[at + 16:at + 16 + size].rstrip(b"\0")
            at += 16 + size
            if mask & IN_DELETE and name == JOURNAL:
                seen += 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
