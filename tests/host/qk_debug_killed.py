#!/usr/bin/env python3
"""qk debug whose program a signal ends: its exit status is the one qk run
gives (128 + the signal: 137 after SIGKILL, 138 after SIGUSR1), after the
program's log, with a line that names the signal; a
program that exits on its own keeps its status and gets no such line.

The program loops for ever under `go`.  The signal goes once qk debug has
echoed the `go` it sent: by then the program has connected, so it is
qk debug's child (read from /proc/PID/task/*/children, after that event,
never by a scan or a sleep).  Every wait is bounded.  Usage:
qk_debug_killed.py QK
"""
import os
import signal
import subprocess
import sys
import tempfile

from processes import children

QK = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


tmp = tempfile.mkdtemp(prefix="qkdebugkilled")
spin = os.path.join(tmp, "spin.qk")
with open(spin, "w") as f:
    f.write("x = 0;\ndo while (1);\n  x = x + 1;\nend;\n")


def session(sig):
    p = subprocess.Popen([QK, "debug", spin], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    p.stdin.write(b"go\n")
    p.stdin.flush()
    head = b""
    for line in p.stdout:
        head += line
        if line.startswith(b"> go"):
            break
    kids = children(p.pid)
    if len(kids) != 1:
        fail("%s: qk debug has %d children after its go: %r" % (sig.name, len(kids), head))
        p.kill()
        p.communicate()
        return
    os.kill(kids[0], sig)
    try:
        rest, _ = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        rest, _ = p.communicate()
        fail("%s: qk debug did not end after its program did" % sig.name)
    want = 128 + sig.value
    if p.returncode != want:
        fail("%s: exit status %d, expected %d: %r" % (sig.name, p.returncode, want, rest[-300:]))
    line = ("qk: debug: the program was ended by the signal %s" % sig.name).encode()
    lines = rest.splitlines()
    if not lines or lines[-1] != line:
        fail("%s: the last line is not %r: %r" % (sig.name, line, rest[-300:]))


for s in (signal.SIGKILL, signal.SIGUSR1):
    session(s)

# A program that ends by itself: its status, no line about a signal.
ends = os.path.join(tmp, "ends.qk")
with open(ends, "w") as f:
    f.write("x = 1;\nput x=;\n")
p = subprocess.run([QK, "debug", ends], input=b"go\n", stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                   timeout=120)
if p.returncode != 0 or b"signal" in p.stdout or b"x=1" not in p.stdout:
    fail("a program that ends by itself: exit %d: %r" % (p.returncode, p.stdout[-300:]))

if not failures:
    print("qk debug after its program died of a signal: all cases passed")
sys.exit(1 if failures else 0)
