#!/usr/bin/env python3
"""A stop that comes while a run is inside a long random draw ends it.

qk runs, on a pseudo-terminal, a program that PUTs a line and then draws
HYPERGEOMETRIC values of 1e14 sampled items in a loop, a draw of days
inside the library's variate routine.  When the line arrives the run is in
the first draw (or about to enter it); a SIGTERM then ends qk at the first
signal, at the loop: its usual stop lines, status 143, WORK removed.  The same program on a stream
that gives one number for ever (SUBKEY32 with key 0 on thread 0) first
ends a NORMAL draw with an error instead of looping.  A draw stopped on
thread 0 of that stream (it never accepts a pair there) ends the run at
its statement, as STOP does: no later statement runs, no missing value is
noted, the run is not counted, and in a ZUND step no OUT= row is kept for
it.  Every wait is bounded, so that a qk that ignores the signal fails the
test rather than hanging it.
"""
import os
import pty
import sqlite3
import signal
import sys
import tempfile
import time

from terminal import read_until

qk = sys.argv[1]

PROGRAM = """call streaminit('SUBKEY32', 4242);
z = rand('NORMAL');
do i = 1 to 2;
   if i = 1 then put 'drawing';
   x = rand('HYPERGEOMETRIC', 1e15, 5e14, 1e14);
end;
put 'never';
"""

fails = []


def stopped_draw(name, args, program, ready=b"start"):
    """Runs qk ARGS PROGRAM on a pty, sends SIGTERM when the program's
    READY line came and gives back what qk wrote up to it and after it; the
    stop lines, status and WORK are checked here."""
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "tmp")
        os.mkdir(work)
        prog = os.path.join(tmp, "draw.qk")
        with open(prog, "w") as f:
            f.write(program)
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TMPDIR"] = work
            os.execv(qk, [qk] + args + [prog])
        got, ok = read_until(fd, ready, time.monotonic() + 120)
        os.kill(pid, signal.SIGTERM)
        rest, stopped = read_until(fd, b"WORK was removed.", time.monotonic() + 120)
        if not stopped:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        if not ok:
            fails.append("%s: the program did not start: %r" % (name, got))
        if not stopped:
            fails.append("%s: the first signal did not stop the draw: %r" % (name, rest))
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 143:
            fails.append("%s: exit status %r, expected 143" % (name, status))
        if os.listdir(work):
            fails.append("%s: WORK was left behind: %r" % (name, os.listdir(work)))
        for wrong in (b"x=", b"Missing values", b"ERROR", b"after"):
            if wrong in rest:
                fails.append("%s: the run went on past its stopped draw: %r" % (name, rest))
                break
        return got, rest


# The HYPERGEOMETRIC draw of days, after the constant stream's NORMAL draw
# that ends with an error.
got, rest = stopped_draw("the HYPERGEOMETRIC draw", ["run"], PROGRAM, ready=b"drawing")
if b"ERROR: The NORMAL distribution gave no value" not in got:
    fails.append("the constant stream's NORMAL draw gave no error: %r" % got)
if b"never" in got + rest:
    fails.append("the run went past its draw")
if b"NOTE: qk was stopped by SIGTERM: the work ended at a statement boundary and WORK was removed." not in rest:
    fails.append("the first signal did not stop the draw: %r" % rest)
if b"stopped at once on a second signal" in rest:
    fails.append("only a second signal stopped qk: %r" % rest)

STOPPED_RUN = """put 'start';
call streaminit('SUBKEY32', 4242);
x = rand('NORMAL');
put 'after';
put x=;
"""
_, rest = stopped_draw("a run", ["run"], STOPPED_RUN)
if b"NOTE: 0 runs ended before the stop." not in rest:
    fails.append("a run: the stopped run was counted: %r" % rest)

# The draw inside a user FUNCTION: the function's caller ends too.
_, rest = stopped_draw("a draw in a FUNCTION", ["run"], """function draw(k);
  call streaminit('SUBKEY32', 4242);
  v = rand('NORMAL') + k;
  put 'after the draw';
  return (v);
endsub;
put 'start';
x = draw(1);
put x=;
""")

# The second run of a series: one run ended before the stop.
_, rest = stopped_draw("the second run of a series", ["run", "--runs", "5"], """retain n 0;
n = n + 1;
if n = 2 then do;
  put 'start';
  call streaminit('SUBKEY32', 4242);
  do i = 1 to 3;
    x = rand('NORMAL');
    put 'after ' i=;
  end;
end;
""")
if b"NOTE: 1 run ended before the stop." not in rest:
    fails.append("the second run of a series: %r" % rest)

# A job: the step's OUT= keeps no row the program never computed, and the
# next step never runs.
with tempfile.TemporaryDirectory() as lib:
    _, rest = stopped_draw("a ZUND step", ["job", "--library", "jo=" + lib], """proc zund out=jo.rows;
  put 'start';
  call streaminit('SUBKEY32', 4242);
  x = rand('NORMAL');
  output;
run;
proc zund out=jo.second;
  put 'after';
  y = 1;
run;
""")
    if b"NOTE: Step 1 (ZUND) was stopped by SIGTERM." not in rest:
        fails.append("a ZUND step: no stop note of the step: %r" % rest)
    db = sqlite3.connect(os.path.join(lib, "qklibrary.sqlite"))
    tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    rows = db.execute("SELECT count(*) FROM rows").fetchone()[0] if "rows" in tables else None
    db.close()
    if rows:
        fails.append("a ZUND step: OUT= kept %r rows of a stopped draw" % rows)
    if "second" in tables:
        fails.append("a ZUND step: the step after the stop ran")

for f in fails:
    print("FAIL:", f)
sys.exit(1 if fails else 0)
