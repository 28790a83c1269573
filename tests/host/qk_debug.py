#!/usr/bin/env python3
"""qk debug as a user and as an attacker on the same machine see it.

- The session token never shows in any process's command line or
  environment that this (unrelated) process can read while qk debug runs.
- A peer that connects to qk debug's service port first with an init of
  the wrong types or the wrong token is refused; the program's own
  connection is served and qk debug does not abort.
- At a terminal (a pseudo-terminal here) each reply appears before the
  next command is typed.
- The first SIGTERM or SIGINT ends qk debug and its program, with one note
  that says so; a second one at once leaves no program behind either.
  After each stop no process qk debug started is left.
- --library, --cmplib and --data reach the program as qk run takes them.
- The program's log does not live in qk debug's memory.
- Ten peers that connect to the service port first and send nothing do
  not keep the program from its session.
- Under any limit of open descriptors, qk debug either serves the session
  or exits nonzero with a message that says why.

Every wait is bounded.  Usage: qk_debug.py QK
"""
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

from processes import children, descendants, wait_ended, watch

QK = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


def readable_texts():
    """Every command line and environment this process may read."""
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        for part in ("cmdline", "environ"):
            try:
                with open("/proc/%s/%s" % (d, part), "rb") as f:
                    yield int(d), part, f.read()
            except OSError:
                pass


tmp = tempfile.mkdtemp(prefix="qkdebugpy")
prog = os.path.join(tmp, "p.qk")
with open(prog, "w") as f:
    f.write("x = 1;\ny = x + 1;\nput x= y=;\n")
env = dict(os.environ)


def start(extra=(), stdin=subprocess.PIPE, **kw):
    return subprocess.Popen([QK, "debug"] + list(extra) + [prog], stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env, **kw)


def finish(p, seconds=30):
    try:
        out, _ = p.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
        fail("qk debug did not end within %d s" % seconds)
    return p.returncode, out.decode("utf-8", "replace")


class Deadline:
    """Bounds a blocking call: TimeoutError once the seconds have passed."""
    def __init__(self, seconds):
        self.seconds = seconds

    def __enter__(self):
        def expired(signum, frame):
            raise TimeoutError()
        self.old = signal.signal(signal.SIGALRM, expired)
        signal.alarm(self.seconds)

    def __exit__(self, *exc):
        signal.alarm(0)
        signal.signal(signal.SIGALRM, self.old)
        return False


fifos = 0


def start_held(extra=(), stdout=subprocess.PIPE):
    """qk debug of a program that is a FIFO: its child qk run reads the
    program before it connects to the service, so it waits in the FIFO
    until this process writes it.  (p, child pid, writer): the child is
    alive and unconnected until writer is written and closed; (p, None,
    None) when no child opened the FIFO."""
    global fifos
    fifos += 1
    fifo = os.path.join(tmp, "held%d.qk" % fifos)
    os.mkfifo(fifo)
    p = subprocess.Popen([QK, "debug"] + list(extra) + [fifo], stdin=subprocess.DEVNULL, stdout=stdout,
                         stderr=subprocess.STDOUT, env=env)
    try:
        with Deadline(60):
            writer = open(fifo, "wb")
    except TimeoutError:
        return p, None, None
    kids = children(p.pid)
    return p, (kids[0] if len(kids) == 1 else None), writer


def release(writer, text=b"x = 1;\ny = x + 1;\nput x= y=;\n"):
    """Hands the held child its program."""
    writer.write(text)
    writer.close()


def service_port(child):
    """The service's port, from the child's options."""
    with open("/proc/%d/cmdline" % child, "rb") as f:
        m = re.search(rb"DEBUGPORT=(\d+)", f.read())
    return int(m.group(1)) if m else None


def held(p, seconds=20):
    """Reads qk debug's transcript until its first reply (authenticate's:
    the program is then held at its first statement); what was read."""
    got = b""
    until = time.monotonic() + seconds
    while b"< {" not in got and time.monotonic() < until:
        r, _, _ = select.select([p.stdout], [], [], 0.2)
        if r:
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            got += chunk
    return got


# 1. The token is out of sight while the program is held.
p = start()
line = held(p)
if b"authenticate" not in line:
    fail("token: no authenticate reply: %r" % line)
else:
    # The token is 32 letters and digits before "@127.0.0.1" (the wire
    # tests' own fixed token, on their qk run command lines, is not it).
    leaks = [(pid, part, m.group(0)) for pid, part, text in readable_texts()
             for m in re.finditer(rb"[0-9A-Za-z]{32}@127\.0\.0\.1", text)
             if not m.group(0).startswith(b"0123456789abcdefABCDEF0123456789")]
    if leaks:
        fail("token: readable in %s" % leaks)
    p.stdin.write(b"display -v x\n")
    p.stdin.close()
    p.stdin = None
rc, out = finish(p)
if rc != 0 or "x=1 y=2" not in out or '"command":"display"' not in out:
    fail("token: exit %s: %s" % (rc, out[-500:]))

# 2. Peers that connect first without the token are refused.  The program
# is held before it connects, so the peers come first.
p, child, writer = start_held(["--commands", "/dev/null"])
if not child:
    fail("peer: the program did not start")
    if writer:
        writer.close()
    finish(p)
else:
    port = service_port(child)
    peers = []
    for init in ({"init": {"session_token": 5}}, {"init": {"session_token": "x" * 32, "uuid": "u" * 64, "port": 1}},
                 {"init": []}, ["init"], {"init": {"session_token": None, "port": "9"}}):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(json.dumps(init).encode() + b"\n")
            peers.append(s)
        except (OSError, TypeError) as e:
            fail("peer: cannot connect to the service port %s: %s" % (port, e))
    release(writer)
    rc, out = finish(p, 60)
    for s in peers:
        s.close()
    refused = out.count("did not prove this session's token")
    if rc != 0 or "x=1 y=2" not in out or '"command":"quit"' not in out or refused != len(peers):
        fail("peer: exit %s, %d of %d peers refused: %s" % (rc, refused, len(peers), out[-800:]))

# 3. At a terminal each reply shows before the next command is typed.
pid, fd = pty.fork()
if pid == 0:
    os.execvpe(QK, [QK, "debug", prog], env)
buf = b""


def read_until(pattern, seconds=20):
    global buf
    until = time.monotonic() + seconds
    while not re.search(pattern, buf):
        left = until - time.monotonic()
        if left <= 0:
            return False
        r, _, _ = select.select([fd], [], [], min(left, 0.2))
        if r:
            try:
                buf += os.read(fd, 4096)
            except OSError:
                return bool(re.search(pattern, buf))
    return True


if not read_until(rb'"command":"authenticate".*\r?\n> '):
    fail("terminal: no prompt after authenticate: %r" % buf[-400:])
for cmd, want in ((b"display -v x", rb'"command":"display"[^\n]*"value":null'),
                  (b"step", rb'"command":"step"[^\n]*"currentline":2'),
                  (b"display -v x", rb'"command":"display"[^\n]*"value":1\b')):
    mark = len(buf)
    os.write(fd, cmd + b"\n")
    if not read_until(want) or not read_until(rb"\n> $"):
        fail("terminal: no reply to %r before the next prompt: %r" % (cmd, buf[mark:][-400:]))
        break
os.write(fd, b"\x04")  # end of input: qk debug sends quit
read_until(rb"x=1 y=2")
try:
    with Deadline(20):
        st = os.waitpid(pid, 0)[1]
except TimeoutError:
    fail("terminal: qk debug did not end after the end of input")
    os.kill(pid, signal.SIGKILL)
    st = os.waitpid(pid, 0)[1]
if not os.WIFEXITED(st) or os.WEXITSTATUS(st) != 0 or b"x=1 y=2" not in buf:
    fail("terminal: status %s: %r" % (st, buf[-400:]))
os.close(fd)

# 4. Stops: one signal, and two at once.  No process qk debug started is
# left afterwards.
for sigs, want in (([signal.SIGTERM], 143), ([signal.SIGINT], 130), ([signal.SIGTERM, signal.SIGTERM], 143)):
    what = "+".join(signal.Signals(s).name for s in sigs)
    p = start()
    held(p)
    family = watch(descendants(p.pid))
    if not family:
        fail("%s: the program did not start" % what)
        finish(p)
        continue
    for s in sigs:
        os.kill(p.pid, s)
    rc, out = finish(p, 30)
    left = wait_ended(family, 30)
    if left:
        fail("%s: %d processes left" % (what, left))
    if rc != want:
        fail("%s: exit %s, not %s: %s" % (what, rc, want, out[-300:]))
    # The program's log says the stop ended it; qk debug says it no second time.
    notes = out.count("NOTE: qk was stopped by %s" % what)
    if len(sigs) == 1 and notes != 1:
        fail("%s: the stop note is written %d times: %s" % (what, notes, out[-400:]))

# A stop while the program runs: its log says the stop ended it, once
# (qk debug passed the stop on and says it no second time).  The signal
# goes once qk debug has printed the go it sent.
loop = os.path.join(tmp, "loop.qk")
with open(loop, "w") as f:
    f.write("x = 0;\ndo while (1);\n  x = x + 1;\nend;\n")
gocmd = os.path.join(tmp, "go.cmd")
with open(gocmd, "w") as f:
    f.write("go\n")
p = subprocess.Popen([QK, "debug", "--commands", gocmd, loop], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, env=env)
got = b""
until = time.monotonic() + 60
while b"> go" not in got and time.monotonic() < until:
    r, _, _ = select.select([p.stdout], [], [], 0.2)
    if r:
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        got += chunk
if b"> go" not in got:
    fail("running stop: no go was sent: %r" % got)
p.send_signal(signal.SIGTERM)
rc, out = finish(p, 60)
out = got.decode("utf-8", "replace") + out
notes = out.count("NOTE: qk was stopped by SIGTERM")
if rc != 143 or notes != 1:
    fail("running stop: exit %s, the stop note written %d times: %s" % (rc, notes, out[-400:]))

# 5. --library, --cmplib and --data as qk run takes them.
lib = os.path.join(tmp, "lib")
os.mkdir(lib)
fn = os.path.join(tmp, "fn.qk")
with open(fn, "w") as f:
    f.write("function twice(v);\n  return(2 * v);\nendsub;\n")
r = subprocess.run([QK, "store", "--library", "d=" + lib, "--outlib", "d.funcs.pk", fn], env=env,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
if r.returncode != 0:
    fail("store: %s" % r.stdout.decode()[-300:])
use = os.path.join(tmp, "use.qk")
with open(use, "w") as f:
    f.write("z = twice(21);\nput z=;\n")
r = subprocess.run([QK, "debug", "--library", "d=" + lib, "--cmplib", "d.funcs", "--commands", "/dev/null", use],
                   env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
out = r.stdout.decode()
if r.returncode != 0 or "z=42" not in out:
    fail("--library/--cmplib: exit %s: %s" % (r.returncode, out[-400:]))
r = subprocess.run([QK, "debug", "--data", "d.none", "--commands", "/dev/null", use], env=env,
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
if r.returncode == 0:
    fail("--data of a library not assigned was taken: %s" % r.stdout.decode()[-300:])

# 6. The program's log is not held in qk debug's memory: 10^6 error
# messages (about 180 MB of log) pass through a qk debug whose address
# space is limited to 256 MB (its program is not limited), whole.
# Sanitizer builds reserve shadow memory beyond any such limit: skipped.
sanitized = False
try:
    deps = subprocess.run(["ldd", QK], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30).stdout
    syms = subprocess.run(["nm", "-D", QK], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30).stdout
    sanitized = re.search(rb"lib(a|t)san", deps) is not None or re.search(rb" __(a|t)san_init$", syms, re.M) is not None
except (OSError, subprocess.TimeoutExpired):
    pass
if not sanitized:
    import resource
    with open(os.path.join(tmp, "sqrt.out"), "wb") as outf:
        p, child, writer = start_held(["--threads", "8", "--runs", "125000", "--commands", "/dev/null"], outf)
        # Limited once its program runs: the program keeps its own limits.
        if child:
            resource.prlimit(p.pid, resource.RLIMIT_AS, (256 << 20, 256 << 20))
        if writer:
            release(writer, b"z = sqrt(-1);\n")
        try:
            rc = p.wait(timeout=300)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = p.wait()
    errors = lines = 0
    with open(os.path.join(tmp, "sqrt.out"), "rb") as f:
        for l in f:
            lines += 1
            errors += l.startswith(b"ERROR: An invalid argument")
    if rc != 2 or errors != 1000000:
        fail("a large log under a memory limit: exit %s, %d errors in %d lines" % (rc, errors, lines))

# 7. Ten silent peers connect first: they are read side by side with the
# program's connection, which takes the session.
p, child, writer = start_held(["--commands", "/dev/null"])
if not child:
    fail("silent peers: the program did not start")
    if writer:
        writer.close()
    finish(p)
else:
    silent = []
    try:
        port = service_port(child)
        silent = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(10)]
    except (OSError, TypeError) as e:
        fail("silent peers: cannot connect: %s" % e)
    release(writer)
    rc, out = finish(p, 120)
    for s in silent:
        s.close()
    if rc != 0 or "x=1 y=2" not in out or '"command":"authenticate"' not in out or "Unable to connect" in out:
        fail("silent peers: exit %s: %s" % (rc, out[-800:]))

# 8. Descriptor limits: a session, or a nonzero exit with a message.
import resource
for n in range(4, 17):
    def limit(n=n):
        resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
    r = subprocess.run([QK, "debug", "--commands", "/dev/null", prog], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit, timeout=120)
    out, err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
    if r.returncode == 0:
        if "x=1 y=2" not in out:
            fail("ulimit -n %d: exit 0 without the program's output: %s" % (n, (out + err)[-300:]))
    elif not err.strip() and "ERROR" not in out:
        fail("ulimit -n %d: exit %d and not a word why" % (n, r.returncode))

subprocess.run(["rm", "-rf", tmp])
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("ok")
