#!/usr/bin/env python3
"""A stop that comes while a run is inside a long random draw ends it.

qk runs, on a pseudo-terminal, a program that PUTs a line and then draws
HYPERGEOMETRIC values of 1e14 sampled items in a loop, a draw of days
inside the library's variate routine.  When the line arrives the run is in
the first draw (or about to enter it); a SIGTERM then ends qk at the first
signal, at the loop: its usual stop lines, status 143, WORK removed.  The same program on a stream
that gives one number for ever (SUBKEY32 with key 0 on thread 0) first
ends a NORMAL draw with an error instead of looping.  Every wait is bounded,
so that a qk that ignores the signal fails the test rather than hanging it.
"""
import os
import pty
import select
import signal
import sys
import tempfile
import time

qk = sys.argv[1]


def read_until(fd, want, deadline):
    got = b""
    while want not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            return got, False
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return got, False
        if not chunk:
            return got, False
        got += chunk
    return got, True


PROGRAM = """call streaminit('SUBKEY32', 4242);
z = rand('NORMAL');
do i = 1 to 2;
   if i = 1 then put 'drawing';
   x = rand('HYPERGEOMETRIC', 1e15, 5e14, 1e14);
end;
put 'never';
"""

fails = []
with tempfile.TemporaryDirectory() as tmp:
    work = os.path.join(tmp, "tmp")
    os.mkdir(work)
    prog = os.path.join(tmp, "draw.qk")
    with open(prog, "w") as f:
        f.write(PROGRAM)
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TMPDIR"] = work
        os.execv(qk, [qk, "run", prog])
    got, ok = read_until(fd, b"drawing", time.monotonic() + 120)
    os.kill(pid, signal.SIGTERM)
    rest, stopped = read_until(fd, b"WORK was removed.", time.monotonic() + 120)
    if not stopped:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    if not ok:
        fails.append("the program did not reach its draw: %r" % got)
    if b"ERROR: The NORMAL distribution gave no value" not in got:
        fails.append("the constant stream's NORMAL draw gave no error: %r" % got)
    if b"never" in got + rest:
        fails.append("the run went past its draw")
    if b"NOTE: qk was stopped by SIGTERM: the work ended at a statement boundary and WORK was removed." not in rest:
        fails.append("the first signal did not stop the draw: %r" % rest)
    if b"stopped at once on a second signal" in rest:
        fails.append("only a second signal stopped qk: %r" % rest)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 143:
        fails.append("exit status %r, expected 143" % status)
    if os.listdir(work):
        fails.append("WORK was left behind: %r" % os.listdir(work))

for f in fails:
    print("FAIL:", f)
sys.exit(1 if fails else 0)
