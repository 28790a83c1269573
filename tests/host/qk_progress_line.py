#!/usr/bin/env python3
"""The progress line of long work, as a terminal and a pipe see it.

QK_PROGRESS_DELAY_MS=0 lowers the 2 s after which the line first shows to
nothing, so that every case here shows it without having to last: the
line is then drawn as each piece of work begins (the compile, the runs, a
job's step), and the timer may draw it again meanwhile.  Nothing here
depends on how fast qk runs.

- On a pseudo-terminal: `qk run` shows "qk run: compiling", then "N of M
  runs"; every drawing of the line is taken back ("\\r", then either a new
  drawing or the erase "\\r\\033[K") before any other text, so the PUT lines
  and messages of the runs arrive whole and in order; the last thing drawn
  is erased before qk ends.  `qk job` shows each step; `qk check` its compile.
- --no-progress on the terminal, and a pipe without --progress: no line.
- --progress into a pipe: the line is there.
- --log FILE on the terminal: the line stays on the terminal, the log file
  holds none of it.
- A stop (SIGINT) in the runs: the line is erased, and the stop's "N runs
  ended before the stop." follows as before.

Every wait is bounded.  Usage: qk_progress_line.py QK
"""
import os
import pty
import re
import select
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

QK = sys.argv[1]
failures = []
ENV = dict(os.environ, QK_PROGRESS_DELAY_MS="0")

DRAWN = re.compile(rb"\r(qk [a-z]+: [^\r\n\x1b]*)\x1b\[K")
ERASE = b"\r\x1b[K"


def fail(case, what, got=b""):
    failures.append(case)
    print("FAIL (%s): %s" % (case, what))
    if got:
        print("    got: %r" % got[-1500:])


def on_terminal(args, until=None, then_signal=None, seconds=120):
    """qk ARGS on a pseudo-terminal: (everything it wrote, exit status).
    With until, sends then_signal once that text has arrived."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(QK, [QK] + args, ENV)
    got = b""
    sent = False
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if until is not None and not sent and until.search(got):
            os.kill(pid, then_signal)
            sent = True
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    else:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return got, os.waitstatus_to_exitcode(status)


def in_pipe(args):
    r = subprocess.run([QK] + args, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return r.stdout, r.stderr, r.returncode


def check_taken_back(case, got):
    """Every drawing is followed by \\r (a new drawing or the erase), and
    the output ends without a line shown."""
    for m in DRAWN.finditer(got):
        if not got.startswith(b"\r", m.end()):
            fail(case, "text written after the progress line without erasing it: %r"
                 % got[m.start():m.end() + 60])
            return
    last = None
    for m in DRAWN.finditer(got):
        last = m
    if last is not None and ERASE not in got[last.end():]:
        fail(case, "the last progress line was not erased", got)


def without_line(got):
    """What the terminal keeps once the line's drawings and erasures are taken out."""
    return DRAWN.sub(b"", got).replace(ERASE, b"")


def same_as_plain(case, args, got, rc):
    """The terminal keeps what the same command with --no-progress leaves:
    the program's lines and the messages whole and in order."""
    plain, plainrc = on_terminal(args[:1] + ["--no-progress"] + args[1:])
    if rc != plainrc or without_line(got) != plain:
        fail(case, "exit status %d, or the text differs from the one without the line: %r" % (rc, plain[-300:]),
             without_line(got))


tmp = tempfile.mkdtemp(prefix="qkprogress")


def program(name, text):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# Each run does some work and PUTs a line.
busy = program("busy.qk", "s = 0;\ndo i = 1 to 2000;\n  s = s + sqrt(i);\nend;\nput 'run ' _n_;\n")

# 1. qk run on a terminal, one thread: compiling, then the runs of 200.
args = ["run", "--runs", "200", busy]
got, rc = on_terminal(args)
shown = [m.group(1) for m in DRAWN.finditer(got)]
if b"qk run: compiling, 0 s" not in shown:
    fail("run", "no line while compiling", got)
if not any(re.fullmatch(rb"qk run: [\d,]+ of 200 runs \(\d+%\).*", s) for s in shown):
    fail("run", "no line with the runs done of 200", got)
check_taken_back("run", got)
same_as_plain("run", args, got, rc)

# 2. Four threads: their runs together, and their lines whole after the runs.
args = ["run", "--threads", "4", "--runs", "50", busy]
got, rc = on_terminal(args)
if not any(re.fullmatch(rb"qk run: [\d,]+ of 200 runs \(\d+%\).*", m.group(1)) for m in DRAWN.finditer(got)):
    fail("threads", "no line with the runs of four threads together", got)
check_taken_back("threads", got)
same_as_plain("threads", args, got, rc)

# 3. Runs that report errors: the messages whole and in order.
errs = program("errs.qk", "s = 0;\ndo i = 1 to 2000;\n  s = s + sqrt(i);\nend;\nx = 1 / 0;\nput 'after ' _n_;\n")
args = ["run", "--runs", "20", errs]
got, rc = on_terminal(args)
check_taken_back("errors", got)
same_as_plain("errors", args, got, rc)
if b"ERROR" not in got or rc != 2:
    fail("errors", "the runs reported no error", got)

# 4. --no-progress on the terminal; a pipe; --progress into a pipe.
got, rc = on_terminal(["run", "--no-progress", "--runs", "20", busy])
if DRAWN.search(got) or b"\x1b" in got:
    fail("no-progress", "a progress line on the terminal", got)
out, err, rc = in_pipe(["run", "--runs", "20", busy])
if b"qk run:" in err or b"\x1b" in err + out:
    fail("pipe", "a progress line in a pipe", err)
out, err, rc = in_pipe(["run", "--progress", "--runs", "20", busy])
if not re.search(rb"\rqk run: [\d,]+ of 20 runs", err) or not err.endswith(ERASE):
    fail("pipe --progress", "no progress line in the pipe, or it is not erased at the end", err)
if b"\x1b" in out:
    fail("pipe --progress", "the progress line reached standard output", out)

# 5. --log FILE on the terminal: the line on the terminal, none in the file.
log = os.path.join(tmp, "run.log")
got, rc = on_terminal(["run", "--log", log, "--runs", "20", busy])
with open(log, "rb") as f:
    logged = f.read()
if not DRAWN.search(got):
    fail("log", "no progress line on the terminal beside --log", got)
if b"\x1b" in logged or b"qk run:" in logged or not logged.endswith(b" 20\n"):
    fail("log", "the log file holds the progress line, or lacks the output", logged)

# 6. qk check and qk job show their work too.
got, rc = on_terminal(["check", busy])
if not any(s == b"qk check: compiling, 0 s" for s in (m.group(1) for m in DRAWN.finditer(got))):
    fail("check", "no line while compiling", got)
check_taken_back("check", got)
libdir = os.path.join(tmp, "lib")
os.mkdir(libdir)
db = sqlite3.connect(os.path.join(libdir, "qklibrary.sqlite"))
db.execute("CREATE TABLE inp (x DOUBLE)")
db.executemany("INSERT INTO inp VALUES (?)", [(float(i),) for i in range(20000)])
db.commit()
db.close()
job = program("rows.qk", "proc zund data=d.inp out=d.res;\n  y = x * 2;\nrun;\nproc zund;\n  put 'second';\nrun;\n")
got, rc = on_terminal(["job", "--library", "d=" + libdir, job])
shown = [m.group(1) for m in DRAWN.finditer(got)]
if rc != 0 or b"qk job: step 1 (ZUND), 0 s" not in shown or b"qk job: step 2 (ZUND), 0 s" not in shown:
    fail("job", "exit status %d, or no line for each step" % rc, got)
# How many rows a drawing catches depends on the machine: only its form is checked.
for s in shown:
    if b"rows" in s and not re.fullmatch(rb"qk job: step 1 \(ZUND\): [\d,]+ rows, .*", s):
        fail("job", "a line of rows of another form: %r" % s)
check_taken_back("job", got)
if b"NOTE: Step 2 (ZUND) ended with return code 0.\r\n" not in without_line(got):
    fail("job", "the step's note is not a whole line", without_line(got))

# 7. A stop in the runs: the line erased, the stop's notes as before.
slow = program("slow.qk", "s = 0;\ndo i = 1 to 200000;\n  s = s + sqrt(i);\nend;\n")
got, rc = on_terminal(["run", "--runs", "1000000", slow], until=re.compile(rb"of 1,000,000 runs"),
                      then_signal=signal.SIGINT)
check_taken_back("stop", got)
if rc != 130 or not re.search(rb"\r\x1b\[K(.*\r\n)?NOTE: \d+ runs? ended before the stop\.\r\n", got):
    fail("stop", "exit status %d, or the stop's note does not follow the erased line" % rc, got)

sys.exit(1 if failures else 0)
