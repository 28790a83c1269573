#!/usr/bin/env python3
"""Seeds of the cmpbin fuzz target, made once from real program entries.

Usage: gen_cmpbin_corpus.py QK OUT-FOLDER

The programs below are stored with `QK store --outcat` (P1 also hidden, as
HID) in a scratch library; every MODEL entry then becomes a seed in the
target's input form: a version byte (0 V701, 1 V802), then the records after
the header, each a type byte, a 16-bit little-endian length and the bytes.
Each entry also gives two damaged seeds: its first symbol descriptor cut,
and its first operation's count raised.
"""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

PROGRAMS = {
    "p1": "array m[2,3] (1 2 3 4 5 6);\nlength c $ 10;\nc = 'abc';\nt = 0;\ndo i = 1, 3, 5 to 7 by 2;\n  t = t + i;\nend;\nn = 0;\ndo until (n >= 4);\n  n = n + 1;\nend;\nk = 0;\ndo j = 1 to 10 while (k < 20);\n  k = k + j;\nend;\nselect (n);\n  when (1) w = 'one';\n  when (4) w = 'four';\n  otherwise w = 'other';\nend;\nd = substr(c, 2, 2) || 'x';\np = m[2,3] * 2;\nif t > 100 then goto skip;\nq = t / 2;\nskip: r = round(q, 1);\nput t= n= k= j= w= d= p= q= r=;\nput 'text here' c $5.;\n",
    "p2": 'retain acc 5;\nacc = acc + 1;\ny = lag(acc);\nlink sub1;\nput acc= y= z=;\nreturn;\nsub1:\nz = acc * 10;\nreturn;\n',
    "p3": "retain acc 5; label acc = 'Accumulated'; format acc 8.2;\nacc = acc + 1;\nput acc;\nput acc 6.1;\narray v[3] _temporary_ (1 2 3);\ntot = v[1] + v[2] + v[3];\nput tot=;\n",
}


def seed(version, recs):
    out = bytes([version])
    for rtype, data in recs:
        out += bytes([rtype & 0xFF]) + struct.pack("<H", len(data)) + data
    return out


def store(qk, lib, work):
    for name, text in PROGRAMS.items():
        path = os.path.join(work, name + ".qk")
        with open(path, "w") as f:
            f.write(text)
        runs = [[name]] + ([["hid", "--hide"]] if name == "p1" else [])
        for args in runs:
            subprocess.run([qk, "store", "--library", "d=" + lib, "--outcat", "d.models", "--program"] + args + [path],
                           check=True, stdout=subprocess.DEVNULL)


def main():
    qk, out = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    lib = os.path.join(work, "lib")
    os.mkdir(lib)
    store(qk, lib, work)
    db = sqlite3.connect(os.path.join(lib, "qklibrary.sqlite"))
    entries = db.execute(
        'SELECT catalog, name, version FROM "qk$catentry" WHERE type = \'MODEL\' ORDER BY catalog, name').fetchall()
    for cat, name, version in entries:
        rows = db.execute('SELECT rtype, data FROM "qk$catrecord" WHERE catalog = ? AND name = ? AND type = \'MODEL\' '
                          'ORDER BY seq', (cat, name)).fetchall()
        recs = []
        for t, d in rows:
            d = bytes(d)
            if t >= 0:  # a row of one record (packed rows: -1, or -1 - k for row k)
                recs.append((t, d))
                continue
            at = 0  # packed records: 32-bit type, 32-bit length, the bytes
            while at + 8 <= len(d):
                rt, n = struct.unpack_from("<ii", d, at)
                recs.append((rt, d[at + 8:at + 8 + n]))
                at += 8 + n
        recs = [r for r in recs[1:] if len(r[1]) < 65536]
        v = 1 if version == "V802" else 0
        base = name.lower()
        with open(os.path.join(out, base), "wb") as f:
            f.write(seed(v, recs))
        cut = list(recs)
        i = next(k for k, r in enumerate(cut) if r[0] == 20)
        cut[i] = (20, cut[i][1][:20])
        with open(os.path.join(out, base + "_cut_symbol"), "wb") as f:
            f.write(seed(v, cut))
        raised = list(recs)
        i = next(k for k, r in enumerate(raised) if r[0] == 60)
        d = bytearray(raised[i][1])
        d[22] = (d[22] + 1) & 0xFF
        raised[i] = (60, bytes(d))
        with open(os.path.join(out, base + "_op_count"), "wb") as f:
            f.write(seed(v, raised))
    db.close()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
