#!/usr/bin/env python3
"""A fault signal sent to a running qk with kill takes its default action.

SIGSEGV, SIGBUS, SIGFPE and SIGILL that another process sends are no fault
of the running program: qk ends by the signal (status 128 + N in a shell),
rather than taking it for an exception of the generated code and resuming,
which left qk running until SIGKILL.  Each case runs, on a pseudo-terminal
(where PUT lines arrive as written), an endless loop and sends
the signal once the line the loop starts with has arrived.  No core file is
written.  Every wait is bounded: a qk that swallows the signal fails the
test and is killed.
"""
import os
import pty
import resource
import signal
import sys
import tempfile
import time

from terminal import read_until

qk = sys.argv[1]
PROGRAM = 'put "looping";\nx = 0;\ndo while (1);\n  x = x + 1;\nend;\n'



fails = []
with tempfile.TemporaryDirectory() as tmp:
    work = os.path.join(tmp, "tmp")
    os.mkdir(work)
    prog = os.path.join(tmp, "loop.qk")
    with open(prog, "w") as f:
        f.write(PROGRAM)
    for sig in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL):
        pid, fd = pty.fork()
        if pid == 0:
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.environ["TMPDIR"] = work
            os.execv(qk, [qk, "run", prog])
        got, ok = read_until(fd, b"looping", time.monotonic() + 120)
        os.kill(pid, sig)
        rest, ended = read_until(fd, None, time.monotonic() + 60)
        if not ended:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        name = signal.Signals(sig).name
        if not ok:
            fails.append("%s: the loop never started: %r" % (name, got))
        elif not os.WIFSIGNALED(status) or os.WTERMSIG(status) != sig:
            how = ("signal %d" % os.WTERMSIG(status)) if os.WIFSIGNALED(status) else ("exit %d" % os.WEXITSTATUS(status))
            fails.append("%s: qk ended by %s: %r" % (name, how, (got + rest)[-300:]))

for f in fails:
    print("FAIL:", f)
if not fails:
    print("qk and sent fault signals: all cases passed")
sys.exit(1 if fails else 0)
