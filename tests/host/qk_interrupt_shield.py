#!/usr/bin/env python3
"""The terminal's interrupt key and a SIGINT that qk's parent set to be
ignored (as a shell without job control starts its background jobs, or
`trap '' INT`): qk at a terminal (a pseudo-terminal here) stops on Ctrl-C
(exit 130); started with SIGINT ignored it is shielded from Ctrl-C, as
its parent asked, and a SIGTERM then stops it (exit 143, the NOTE names
SIGTERM).  Ctrl-C goes once the run has written its first line; the
terminal echoes "^C" only after it has sent the signal, so SIGTERM goes
after that echo: both are then pending, and the lower-numbered SIGINT is
taken first, so a SIGINT that stopped qk would be named.  Every wait is
bounded.  Usage: qk_interrupt_shield.py QK
"""
import os
import pty
import signal
import sys
import tempfile
import time

from terminal import read_until

QK = sys.argv[1]
failures = []



def session(ignored):
    name = "SIGINT ignored" if ignored else "SIGINT as default"
    pid, fd = pty.fork()
    if pid == 0:
        if ignored:
            signal.signal(signal.SIGINT, signal.SIG_IGN)
        os.execv(QK, [QK, "run", prog])
    got, ok = read_until(fd, b"looping", time.monotonic() + 60)
    if not ok:
        failures.append("%s: the run wrote no first line: %r" % (name, got))
    os.write(fd, b"\x03")
    echo, echoed = read_until(fd, b"^C", time.monotonic() + 60)
    if not echoed:
        failures.append("%s: the terminal did not echo ^C: %r" % (name, echo))
    if ignored:
        os.kill(pid, signal.SIGTERM)
    rest, stopped = read_until(fd, b"WORK was removed.", time.monotonic() + 60)
    if not stopped:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    sig = "SIGTERM" if ignored else "SIGINT"
    want = 143 if ignored else 130
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != want:
        failures.append("%s: exit status %r, expected %d: %r" % (name, status, want, echo + rest))
    if ("NOTE: qk was stopped by %s:" % sig).encode() not in echo + rest:
        failures.append("%s: the stop does not name %s: %r" % (name, sig, echo + rest))


with tempfile.TemporaryDirectory() as tmp:
    prog = os.path.join(tmp, "loop.qk")
    with open(prog, "w") as f:
        f.write("put 'looping';\nx = 0;\ndo while (1);\n  x = x + 1;\nend;\n")
    session(False)
    session(True)

for f in failures:
    print("FAIL:", f)
if not failures:
    print("qk and the interrupt key: all cases passed")
sys.exit(1 if failures else 0)
