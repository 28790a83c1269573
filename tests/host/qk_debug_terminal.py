#!/usr/bin/env python3
"""qk debug at a terminal (a pseudo-terminal here), as a user types.

- help, ? and a word that is no command print the command list and a new
  prompt; nothing goes to the program (the next command's transaction id
  follows authenticate's).
- A go that runs on gets a waiting line; a command typed meanwhile is sent
  and said to be dropped; a typed pause stops the program, and the go's
  reply comes under the go, the next command's under that command.
- Ctrl-C while the program runs pauses it; Ctrl-C while it is held ends
  qk debug (130) and its program; two at once while it runs end it too.
- A reply of more than 16 MiB is printed whole, and the session goes on.

Every wait is bounded.  Usage: qk_debug_terminal.py QK
"""
import os
import pty
import re
import select
import signal
import sys
import tempfile
import time

from processes import descendants, wait_ended, watch

QK = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


tmp = tempfile.mkdtemp(prefix="qkdebugtty")


def program(name, text):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# A loop that outlasts every wait below; setv of i lets it end.
loop = program("loop.qk", "s = 0;\ndo i = 1 to 1000000000000;\n  s = s + 1;\nend;\nput 'ended ' s=;\n")


class Terminal:
    """qk debug PROGRAM on a pseudo-terminal."""

    def __init__(self, prog):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp(QK, [QK, "debug", prog])
        self.buf = bytearray()  # appended to in place: a reply may be tens of megabytes
        self.status = None

    def read_until(self, pattern, since=0, seconds=30):
        """Reads until pattern (a regex) matches the output from since on."""
        until = time.monotonic() + seconds
        while True:
            m = re.compile(pattern, re.S).search(self.buf, since)
            if m:
                return m
            left = until - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.fd], [], [], min(left, 0.2))
            if r:
                try:
                    chunk = os.read(self.fd, 1 << 20)
                except OSError:
                    chunk = b""
                if not chunk:
                    return None
                self.buf += chunk

    def read_line(self, word, since, seconds=120):
        """Reads until the reply to command word (from since on) has ended;
        the reply's line, or None.  Looks at each byte about once: a reply
        may be tens of megabytes."""
        key = b'< {"response":{"command":"' + word + b'"'
        until = time.monotonic() + seconds
        start, pos = -1, since
        while True:
            if start < 0:
                start = self.buf.find(key, pos)
                pos = start if start >= 0 else max(since, len(self.buf) - len(key))
            if start >= 0:
                end = self.buf.find(b"\n", pos)
                if end >= 0:
                    return self.buf[start:end + 1]
                pos = len(self.buf)
            if time.monotonic() >= until:
                return None
            r, _, _ = select.select([self.fd], [], [], 0.2)
            if r:
                try:
                    chunk = os.read(self.fd, 1 << 20)
                except OSError:
                    return None
                if not chunk:
                    return None
                self.buf += chunk

    def type(self, text):
        mark = len(self.buf)
        os.write(self.fd, text)
        return mark

    def wait(self, seconds=30):
        """qk debug's exit status (-1 when it had to be killed), with all it
        wrote: the terminal is read until it closes (qk debug and its program
        have ended), never only until qk debug's exit, which can come before
        its last lines are read."""
        until = time.monotonic() + seconds
        pidfd = os.pidfd_open(self.pid)
        ended, closed = False, False
        while not (ended and closed):
            left = until - time.monotonic()
            if left <= 0:
                break
            watched = ([] if closed else [self.fd]) + ([] if ended else [pidfd])
            r, _, _ = select.select(watched, [], [], left)
            if pidfd in r:
                ended = True
            if self.fd in r:
                try:
                    chunk = os.read(self.fd, 1 << 20)
                except OSError:
                    chunk = b""
                if chunk:
                    self.buf += chunk
                else:
                    closed = True
        os.close(pidfd)
        if ended:
            r = os.waitpid(self.pid, 0)
            self.status = os.WEXITSTATUS(r[1]) if os.WIFEXITED(r[1]) else -1
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = -1
        os.close(self.fd)
        return self.status

    def tail(self, since=0):
        return bytes(self.buf[since:][-600:])


PROMPT = rb"\r?\n> $"


def program_family(t):
    """pidfds of the processes qk debug started (its program), taken while
    the program is held, so that they name those processes alone."""
    family = watch(descendants(t.pid))
    if not family:
        fail("the program did not start: %r" % t.tail())
    return family


# 1. help, ? and a typo; a go that runs on, a command typed meanwhile, a
# typed pause, and replies each under its command.
t = Terminal(loop)
if not t.read_until(rb'"command":"authenticate"[^\n]*' + PROMPT):
    fail("prompt: none after authenticate: %r" % t.tail())
for word in (b"help", b"?", b"gO -n 3"):
    mark = t.type(word + b"\n")
    if not t.read_until(rb"getfuncsrc -f FUNCTION.*help, \?[^\n]*" + PROMPT, mark):
        fail("%r: no command list and prompt: %r" % (word, t.tail(mark)))
    if word.startswith(b"gO") and not re.search(rb"no command 'gO'", t.buf[mark:]):
        fail("typo: not named: %r" % t.tail(mark))
mark = t.type(b"go\n")
if not t.read_until(rb"the program is running; pause or Ctrl-C stops it", mark):
    fail("go: no waiting line: %r" % t.tail(mark))
if re.search(rb"< \{", t.buf[mark:]):
    fail("go: a reply before the program stopped: %r" % t.tail(mark))
# The go asked no stop and ran no command: its id was 2.
mark = t.type(b"display -v s\n")
if not t.read_until(rb"takes only pause now[^\n]*'display -v s' was dropped", mark):
    fail("typed while running: no word that it was dropped: %r" % t.tail(mark))
mark = t.type(b"pause\n")
m = t.read_until(rb'< (\{"response":\{"command":"go","transactionid":0,"currentline":3,[^\n]*)' + PROMPT, mark)
if not m:
    fail("pause: no go reply under the go: %r" % t.tail(mark))
mark = t.type(b"display -v s\n")
m = t.read_until(rb'< \{"response":\{"command":"display","transactionid":(\d+),[^\n]*"value":(\d+)', mark)
if not m or int(m.group(2)) <= 0:
    fail("display after the pause: %r" % t.tail(mark))
mark = t.type(b"setv -v i -n 999999999999\n")
if not t.read_until(rb'"command":"setv"[^\n]*"status":0[^\n]*' + PROMPT, mark):
    fail("setv: %r" % t.tail(mark))
mark = t.type(b"quit\n")
if not t.read_until(rb'"command":"quit"[^\n]*"status":1', mark) or not t.read_until(rb"ended +s=", mark):
    fail("quit: %r" % t.tail(mark))
if t.wait() != 0:
    fail("quit: exit %s: %r" % (t.status, t.tail()))
if not re.search(rb'"command":"setv","transactionid":6,', t.buf):
    fail("help, ? or the typo took a transaction id: %r" % t.tail())
if not re.search(rb'"command":"go","transactionid":0,"currentline":3', t.buf):
    fail("go's reply missing")
if re.search(rb'"command":"(help|\?|gO)', t.buf):
    fail("help, ? or the typo was sent: %r" % t.tail())

# 2. Ctrl-C while the program runs pauses it; Ctrl-C while it is held
# ends qk debug and its program.
t = Terminal(loop)
t.read_until(rb'"command":"authenticate"[^\n]*' + PROMPT)
family = program_family(t)
mark = t.type(b"go\n")
t.read_until(rb"the program is running", mark)
mark = t.type(b"\x03")
if not t.read_until(rb'> pause\r?\n< \{"response":\{"command":"go","transactionid":0,"currentline":3,[^\n]*' + PROMPT, mark):
    fail("Ctrl-C while running: no pause and go reply: %r" % t.tail(mark))
mark = t.type(b"where\n")
if not t.read_until(rb'"command":"where"[^\n]*' + PROMPT, mark):
    fail("Ctrl-C while running: the session did not go on: %r" % t.tail(mark))
mark = t.type(b"\x03")
if t.wait() != 130:
    fail("Ctrl-C while held: exit %s, not 130: %r" % (t.status, t.tail(mark)))
# The program has 5 s to end after the passed-on signal; a loaded machine
# may take longer to say that it did.
if wait_ended(family, 60):
    fail("Ctrl-C while held: the program was left running")

# 3. Two Ctrl-C at once while the program runs end it.  The second goes
# once qk debug has taken the first (its pause is echoed): two signals
# that arrive before qk debug looks are one.  The pause may or may not have
# stopped the program by then; either way the second Ctrl-C ends both.
t = Terminal(loop)
t.read_until(rb'"command":"authenticate"[^\n]*' + PROMPT)
family = program_family(t)
mark = t.type(b"go\n")
t.read_until(rb"the program is running", mark)
mark = t.type(b"\x03")
if not t.read_until(rb"> pause\r?\n", mark):
    fail("two Ctrl-C while running: the first sent no pause: %r" % t.tail(mark))
t.type(b"\x03")
if t.wait() != 130:
    fail("two Ctrl-C while running: exit %s, not 130: %r" % (t.status, t.tail(mark)))
if wait_ended(family, 60):
    fail("two Ctrl-C while running: the program was left running")

# 4. A reply of more than 16 MiB is printed whole; the session goes on.
big = program("big.qk", "array m[40000] $ 512 _temporary_;\n"
                        "do i = 1 to 40000; m[i] = 'y' || repeat('x', 510); end;\n"
                        "put 'done';\n")
t = Terminal(big)
t.read_until(rb'"command":"authenticate"[^\n]*' + PROMPT)
for cmd in (b"break -n 3", b"go"):
    mark = t.type(cmd + b"\n")
    t.read_until(PROMPT, mark, 120)
mark = t.type(b"display -v m -e 40000\n")
reply = t.read_line(b"display", mark)
if not reply:
    fail("a long reply: none: %r" % t.tail(mark))
else:
    if len(reply) <= 16 << 20 or reply.count(b'"yxx') != 40000 or not reply.rstrip().endswith(b"]}]}}"):
        fail("a long reply: not whole (%d bytes)" % len(reply))
for cmd, want in ((b"where", rb'"command":"where"[^\n]*"status":0'), (b"quit", rb'"command":"quit"[^\n]*"status":1')):
    mark = t.type(cmd + b"\n")
    if not t.read_until(want, mark, 60):
        fail("after a long reply, %s: %r" % (cmd, t.tail(mark)))
if t.wait(60) != 0 or b"done" not in t.buf or b"could not be sent" in t.buf:
    fail("after a long reply: exit %s: %r" % (t.status, t.tail()))

os.system("rm -rf " + tmp)
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("ok")
