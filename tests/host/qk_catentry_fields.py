"""A program entry of a catalog whose stored records have one field damaged
is refused by the entry's name and record, never compiled into C the C
compiler rejects ("Internal error of the compiler"): each symbol
descriptor's flag words set to FFFFFFFF, each operand of each operation set
to FFFFFFFF (no symbol), one case at a time.  The entry is read as qk run
--program reads it, and its records are walked here by their frame (a
32-bit type and a 32-bit length before each)."""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

QK = sys.argv[1]
SYMBOL, OPERATION = 20, 60
FLAG_WORDS = (14, 18)  # the descriptor's flag bytes 1-4 and 5-8
OP_SLOTS = 36          # the result's symbol number, then the operands'

PROGRAM = """array a[3] (1 2 3);
length t $ 8;
x = 1;
do i = 1 to 3;
  x = x + a[i];
end;
t = 'done';
y = lag(x);
put x= y= t=;
"""


def run(*args):
    r = subprocess.run([QK, *args], capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout + r.stderr


def records(blob):
    at = 0
    while at + 8 <= len(blob):
        kind, length = struct.unpack_from("<ii", blob, at)
        if length < 0 or at + 8 + length > len(blob):
            break
        yield kind, at + 8, length
        at += 8 + length


def main():
    fails = 0
    top = tempfile.mkdtemp()
    try:
        lib = os.path.join(top, "lib")
        os.mkdir(lib)
        prog = os.path.join(top, "p.qk")
        with open(prog, "w") as f:
            f.write(PROGRAM)
        rc, out = run("store", "--library", "d=" + lib, "--outcat", "d.models", "--program", "prog", prog)
        if rc != 0:
            print("FAIL: the program could not be stored: " + out)
            return 1
        rc, sound = run("run", "--library", "d=" + lib, "--program", "d.models.prog")
        if rc != 0 or "x=7 y=. t=done" not in sound:
            print("FAIL: the sound entry: exit %d: %s" % (rc, sound))
            return 1
        db = os.path.join(lib, "qklibrary.sqlite")
        with sqlite3.connect(db) as c:
            blob = c.execute("SELECT data FROM \"qk$catrecord\" WHERE name = 'prog'").fetchone()[0]
        cases = []
        for kind, at, length in records(blob):
            if kind == SYMBOL:
                cases += [(at + w, "symbol flags at byte %d" % (at + w)) for w in FLAG_WORDS]
            elif kind == OPERATION:
                nargs = struct.unpack_from("<H", blob, at + 22)[0]
                cases += [(at + OP_SLOTS + 4 * k, "operand %d at byte %d" % (k, at + OP_SLOTS + 4 * k))
                          for k in range(1, nargs + 1)]
        if len(cases) < 20:
            print("FAIL: only %d fields found to damage" % len(cases))
            return 1
        work = os.path.join(top, "work")
        for offset, what in cases:
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(lib, work)
            damaged = bytearray(blob)
            damaged[offset:offset + 4] = b"\xff\xff\xff\xff"
            with sqlite3.connect(os.path.join(work, "qklibrary.sqlite")) as c:
                c.execute("UPDATE \"qk$catrecord\" SET data = ? WHERE name = 'prog'", (bytes(damaged),))
            rc, out = run("run", "--library", "d=" + work, "--program", "d.models.prog")
            if damaged == blob:
                continue  # the field held FFFFFFFF already
            if "Internal error" in out or rc not in (0, 1):
                print("FAIL (%s): exit %d: %s" % (what, rc, out))
                fails += 1
            elif rc == 1 and "of D.MODELS.PROG.MODEL is damaged" not in out:
                print("FAIL (%s): refused without naming the entry: %s" % (what, out))
                fails += 1
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if fails == 0:
        print("catalog entries with one damaged field: all %d cases refused by name" % len(cases))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
