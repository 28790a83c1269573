#!/usr/bin/env python3
"""A seeded random sequence of stores, re-stores, deletes and copies of
catalog packages, checked after every step against a model of what each
package must hold.

Two catalogs of one library hold packages of the same names; function
names repeat across packages and share their first 8 characters, so that
entry names are numbered.  Each store gives every function it writes a body
of its own (x * 10 + a serial number), so a body taken from another package
or an older store shows.  After each step: the CMPSUB and FUNDCL rows of
each catalog match the model (sqlite3), and `qk run --cmplib` on the touched
package (and one other) gives every function's value; a copy (CONVERT into
a data-set package of its own) is called as that package.  A failure shows
the steps so far; QK_SEQUENCE_SEED and QK_SEQUENCE_STEPS choose another
sequence.  Every wait is bounded.
"""
import os
import random
import sqlite3
import subprocess
import sys
import tempfile

qk = sys.argv[1]
seed = int(os.environ.get("QK_SEQUENCE_SEED", "6021"))
steps = int(os.environ.get("QK_SEQUENCE_STEPS", "24"))
rng = random.Random(seed)

CATALOGS = ["ca", "cb"]
PACKAGES = ["p1", "p2", "p3"]
FUNCTIONS = ["sq", "cube", "longname1", "longname2", "twice"]

failures = []
history = []  # the steps so far, shown with a failure
serial = 0
# model[(catalog, package)] = {function: serial}; copies[(ds, package)] likewise.
model = {}
copies = {}


def qk_run(args, tmp, text=None):
    path = os.path.join(tmp, "step.qk")
    if text is not None:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    cmd = [qk] + args[:1] + ["--library", "d=" + os.path.join(tmp, "lib")] + args[1:]
    if text is not None:
        cmd.append(path)
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout + p.stderr


def fail(step, what, out=""):
    failures.append(f"step {step} (seed {seed}): {what}\n    " + out.replace("\n", "\n    "))


def body(functions):
    return "".join(f"function {f}(x);\n  return (x * 10 + {n});\nendfunc;\n" for f, n in sorted(functions.items()))


def check_calls(step, tmp, lib, functions):
    if not functions:
        return
    prog = "".join(f"v_{f} = {f}(2);\nput '{f} ' v_{f}=;\n" for f in sorted(functions))
    rc, out = qk_run(["run", "--cmplib", lib], tmp, prog)
    want = [f"{f}  v_{f}={20 + n}" for f, n in sorted(functions.items())]
    if rc != 0 or out.split("\n")[: len(want)] != want:
        fail(step, f"the functions of {lib} give other values (want {want})", out)


def check_rows(step, db):
    con = sqlite3.connect(db)
    try:
        for cat in CATALOGS:
            held = {p: fs for (c, p), fs in model.items() if c == cat}
            bodies = sum(len(fs) for fs in held.values())
            got = con.execute(
                'SELECT count(*) FROM "qk$catentry" WHERE catalog = ? AND type = \'CMPSUB\'', (cat.upper(),)
            ).fetchone()[0]
            if got != bodies:
                fail(step, f"catalog {cat}: {got} CMPSUB entries, the model holds {bodies} functions")
            names = {
                r[0]
                for r in con.execute(
                    'SELECT name FROM "qk$catentry" WHERE catalog = ? AND type = \'FUNDCL\'', (cat.upper(),)
                )
            }
            # A package whose last function was deleted keeps an empty FUNDCL entry.
            if names != {p.upper() for p in held}:
                fail(step, f"catalog {cat}: FUNDCL entries {sorted(names)}, the model {sorted(held)}")
    finally:
        con.close()


with tempfile.TemporaryDirectory() as tmp:
    os.mkdir(os.path.join(tmp, "lib"))
    db = os.path.join(tmp, "lib", "qklibrary.sqlite")
    for step in range(1, steps + 1):
        kinds = ["store", "store"] + (["restore", "delete", "copy"] if model else [])
        kind = rng.choice(kinds)
        if kind == "store" or kind == "restore":
            key = rng.choice(sorted(model)) if kind == "restore" else (rng.choice(CATALOGS), rng.choice(PACKAGES))
            chosen = rng.sample(FUNCTIONS, rng.randint(1, 3))
            functions = {}
            for f in chosen:
                serial += 1
                functions[f] = serial
            with open(os.path.join(tmp, "pkg.qk"), "w", encoding="utf-8") as f:
                f.write(body(functions))
            rc, out = qk_run(["store", "--outcat", f"d.{key[0]}.{key[1]}", os.path.join(tmp, "pkg.qk")], tmp)
            if rc != 0:
                fail(step, f"store d.{key[0]}.{key[1]} ended with {rc}", out)
            model[key] = functions
            history.append(f"{step}: store d.{key[0]}.{key[1]} {functions}")
        elif kind == "delete":
            key = rng.choice(sorted(k for k in model if model[k]) or sorted(model))
            if not model[key]:
                continue
            f = rng.choice(sorted(model[key]))
            job = f"options cmplib=d.{key[0]}.{key[1]};\nproc zund outlib=d.{key[0]}.{key[1]};\n  deletefunc {f};\nrun;\n"
            rc, out = qk_run(["job"], tmp, job)
            if rc != 0 or f"the function {f} was deleted" not in out:
                fail(step, f"deletefunc {f} from d.{key[0]}.{key[1]} ended with {rc}", out)
            del model[key][f]
            history.append(f"{step}: deletefunc {f} from d.{key[0]}.{key[1]}")
        else:
            key = rng.choice(sorted(k for k in model if model[k]) or sorted(model))
            if not model[key]:
                continue
            # A data set of its own: --cmplib LIB.DS.PKG reads the data set
            # whole, so packages sharing one would share their functions.
            dest = ("ds" + key[0] + key[1], key[1])
            job = f"proc zund;\n  convert outlib=d.{dest[0]}.{dest[1]} package=d.{key[0]}.{key[1]};\nrun;\n"
            rc, out = qk_run(["job"], tmp, job)
            if rc != 0:
                fail(step, f"convert d.{key[0]}.{key[1]} ended with {rc}", out)
            # A copy adds the package's functions to what the data-set
            # package held, each replacing its namesake.
            copies.setdefault(dest, {}).update(model[key])
            history.append(f"{step}: convert d.{key[0]}.{key[1]} into d.{dest[0]}.{dest[1]}")
            check_calls(step, tmp, f"d.{dest[0]}.{dest[1]}", copies[dest])
        check_rows(step, db)
        check_calls(step, tmp, f"d.{key[0]}.{key[1]}", model[key])
        other = rng.choice(sorted(model))
        if other != key:
            check_calls(step, tmp, f"d.{other[0]}.{other[1]}", model[other])
        if failures:
            break

for f in failures:
    print("FAIL " + f)
if failures:
    print("The steps:\n  " + "\n  ".join(history))
sys.exit(1 if failures else 0)
