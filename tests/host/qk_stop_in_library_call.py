#!/usr/bin/env python3
"""A stop that comes while a run is inside a long LAPACK call is not waited for.

qk runs, on a pseudo-terminal, a program that inverts a large matrix over
and over and PUTs a line after the first inverse, so that when the line
arrives the run is inside the next one (an inverse of that order takes
seconds inside OpenBLAS, where no stop request is read).  A SIGTERM then
ends qk from outside the call: its usual stop lines, status 143, WORK
removed, and no run counted as ended, since the one running was still in
the call (a stop that waited for the call would count it).  Every wait is
bounded.
"""
import os
import pty
import signal
import sys
import tempfile
import time

from terminal import read_until

qk = sys.argv[1]



PROGRAM = """array a[3000,3000] / nosymbols;
array b[3000,3000] / nosymbols;
call identity(a);
do k = 1 to 1000000;
  call inv(a, b);
  if k = 1 then put 'first inverse';
end;
put 'never';
"""

with tempfile.TemporaryDirectory() as tmp:
    work = os.path.join(tmp, "tmp")
    os.mkdir(work)
    prog = os.path.join(tmp, "inverses.qk")
    with open(prog, "w") as f:
        f.write(PROGRAM)
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TMPDIR"] = work
        os.execv(qk, [qk, "run", prog])
    got, ok = read_until(fd, b"first inverse", time.monotonic() + 600)
    os.kill(pid, signal.SIGTERM)
    rest, stopped = read_until(fd, b"WORK was removed.", time.monotonic() + 600)
    if not stopped:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    fails = []
    if not ok:
        fails.append("the first inverse was not reported: %r" % got)
    if b"never" in got + rest:
        fails.append("the run went past its loop")
    if b"NOTE: 0 runs ended before the stop." not in rest:
        fails.append("the stop waited for the call to end: %r" % rest)
    if b"NOTE: qk was stopped by SIGTERM: the work ended at a statement boundary and WORK was removed." not in rest:
        fails.append("no stop note: %r" % rest)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 143:
        fails.append("exit status %r, expected 143" % status)
    if os.listdir(work):
        fails.append("WORK left behind: %r" % os.listdir(work))
    for f in fails:
        print("FAIL:", f)
    sys.exit(1 if fails else 0)
