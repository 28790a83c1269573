"""Reading what qk writes to a pseudo-terminal (pty.fork) until a text
arrives: each read waits on the terminal with a deadline, so a qk that
never writes the text fails its test rather than hanging it.  Imported by
the python host tests."""
import os
import select
import time


def read_until(fd, want, deadline):
    """What fd gave until want arrived (True), or until the terminal closed
    or the deadline (time.monotonic()) passed (False).  With want None, what
    it gave until it closed (True) or the deadline passed (False)."""
    got = b""
    while want is None or want not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            return got, False
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return got, want is None
        if not chunk:
            return got, want is None
        got += chunk
    return got, True
