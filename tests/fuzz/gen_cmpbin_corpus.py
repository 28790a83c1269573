#!/usr/bin/env python3
"""Seeds of the cmpbin fuzz target, made once from real program entries.

Usage: gen_cmpbin_corpus.py LIBRARY-FOLDER OUT-FOLDER

Every MODEL entry of the library's catalogs (written by qk store --outcat)
becomes a seed in the target's input form: a version byte (0 V701, 1 V802),
then the records after the header, each a type byte, a 16-bit little-endian
length and the bytes.  Each entry also gives two damaged seeds: its first
symbol descriptor cut, and its first operation's count raised.
"""
import os
import sqlite3
import struct
import sys


def seed(version, recs):
    out = bytes([version])
    for rtype, data in recs:
        out += bytes([rtype & 0xFF]) + struct.pack("<H", len(data)) + data
    return out


def main():
    lib, out = sys.argv[1], sys.argv[2]
    db = sqlite3.connect(os.path.join(lib, "qklibrary.sqlite"))
    entries = db.execute(
        'SELECT catalog, name, version FROM "qk$catentry" WHERE type = \'MODEL\' ORDER BY catalog, name').fetchall()
    for cat, name, version in entries:
        recs = db.execute('SELECT rtype, data FROM "qk$catrecord" WHERE catalog = ? AND name = ? AND type = \'MODEL\' '
                          'ORDER BY seq', (cat, name)).fetchall()
        recs = [(t, bytes(d)) for t, d in recs[1:] if len(d) < 65536]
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


if __name__ == "__main__":
    main()
