#!/usr/bin/env python3
"""A single-thread run's PUT lines reach a terminal while the run runs.

qk runs, on a pseudo-terminal, a program that PUTs a line and then loops
until it is stopped.  The line must arrive while qk is still running (it
cannot end by itself); a SIGINT then stops it, and the stop says that one
run (the one it stopped) ended.  Every wait is bounded.
"""
import os
import pty
import signal
import sys
import tempfile
import time

from terminal import read_until

qk = sys.argv[1]



with tempfile.TemporaryDirectory() as tmp:
    prog = os.path.join(tmp, "endless.qk")
    with open(prog, "w") as f:
        f.write("put 'first line';\nx = 0;\ndo while (x >= 0);\n  x = x + 1;\nend;\nput 'never';\n")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(qk, [qk, "run", prog])
    got, ok = read_until(fd, b"first line", time.monotonic() + 60)
    running = os.waitpid(pid, os.WNOHANG) == (0, 0)
    os.kill(pid, signal.SIGINT)
    rest, stopped = read_until(fd, b"WORK was removed.", time.monotonic() + 60)
    if not stopped:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    fails = []
    if not ok:
        fails.append("the first PUT line did not arrive while the run ran: %r" % got)
    if not running:
        fails.append("qk had ended before the first line was read")
    if b"never" in got + rest:
        fails.append("the run went past its endless loop")
    if b"NOTE: 0 runs ended before the stop." not in rest:
        fails.append("the stop does not say how many runs ended: %r" % rest)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 130:
        fails.append("exit status %r, expected 130" % status)
    for f in fails:
        print("FAIL:", f)
    sys.exit(1 if fails else 0)
