#!/usr/bin/env python3
"""A seeded random sequence of stores, re-stores, deletes, copies and kills
over packages that a data set and a catalog of one name (d.tw) both hold,
checked after every step against a model of what each must hold.

Packages p1 and p2 live in the data set tw (qk store --outlib: a store
replaces the functions it stores, the package's others stay) and in the
catalog tw (qk store --outcat: the package is written whole).  DELETEFUNC in
a step with OUTLIB=d.tw.P takes the function out of both.  A copy is
COPYFUNC of the data-set package into another data set's package.  A kill is
SIGKILL of a store of a large package at a random moment: the catalog
package is then the old or the new one whole, each data-set function its
old or its new rows; the next step opens the library read-write first, as
any outside tool would, so the dead writer's journal is rolled back.

Every store gives each function it writes a body of its own (x * 10 + a
serial number), so a body taken from the other form, another package or an
older store shows.  After each step one job calls every function of every
package three ways: CMPMODEL=XML (the data set's), CMPMODEL=CATALOG (the
catalog's) and both (the data set's declaration holds for a function both
forms hold); the FUNDCL and CMPSUB rows (sqlite3) match the model.  A
failure shows the steps so far; QK_SEQUENCE_SEED and QK_SEQUENCE_STEPS
choose another sequence.  Every wait is bounded.
"""
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

qk = sys.argv[1]
seed = int(os.environ.get("QK_SEQUENCE_SEED", "8702"))
steps = int(os.environ.get("QK_SEQUENCE_STEPS", "20"))
rng = random.Random(seed)

PACKAGES = ["p1", "p2"]
FUNCTIONS = ["sq", "cube", "longname1", "longname2", "twice"]
BIG = [f"big{i}" for i in range(150)]  # a store long enough to be killed in

failures = []
history = []
serial = 0
ds = {p: {} for p in PACKAGES}  # the data set's packages: {function: serial}
cat = {}  # the catalog's packages (a package exists once stored)
copies = {}  # the copies' packages


def run(args, tmp, text=None, name="step.qk"):
    cmd = [qk] + args[:1] + ["--library", "d=" + os.path.join(tmp, "lib")] + args[1:]
    if text is not None:
        path = os.path.join(tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        cmd.append(path)
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout + p.stderr


def fail(step, what, out=""):
    failures.append(f"step {step} (seed {seed}): {what}\n    " + out.replace("\n", "\n    "))


def source(functions):
    return "".join(f"function {f}(x);\n  return (x * 10 + {n});\nendfunc;\n" for f, n in sorted(functions.items()))


def fresh(names):
    global serial
    out = {}
    for f in names:
        serial += 1
        out[f] = serial
    return out


def recover(db):
    # An outside tool's read-write open rolls a dead writer's journal back.
    con = sqlite3.connect(db, timeout=30)
    try:
        con.execute("SELECT count(*) FROM sqlite_master").fetchone()
    finally:
        con.close()


def expected():
    """(mode, library, package) -> {function: serial} for every call step."""
    want = {}
    for p in PACKAGES:
        if ds[p]:
            want[("xml", "tw", p)] = dict(ds[p])
        if cat.get(p):
            want[("catalog", "tw", p)] = dict(cat[p])
        both = dict(cat.get(p, {}))
        both.update(ds[p])
        if both:
            want[("both", "tw", p)] = both
    for (d, p), fs in copies.items():
        if fs:
            want[("xml", d, p)] = dict(fs)
    return want


def check_calls(step, tmp):
    want = expected()
    if not want:
        return
    job = ""
    lines = []
    for (mode, lib, p), fs in sorted(want.items()):
        job += f"options cmpmodel={mode} cmplib=d.{lib}.{p};\nproc zund;\n"
        for f in sorted(fs):
            job += f"  v = {f}(2);\n  put '{mode} {lib} {p} {f} ' v=;\n"
            lines.append(f"{mode} {lib} {p} {f}  v={20 + fs[f]}")
        job += "run;\n"
    rc, out = run(["job"], tmp, job, "check.qk")
    got = [l for l in out.split("\n") if l.split(" ")[0] in ("xml", "catalog", "both")]
    if rc != 0 or got != lines:
        missing = [l for l in lines if l not in got]
        fail(step, f"calls differ from the model (exit {rc}; first expected lines not seen: {missing[:4]})", out[-3000:])


def check_rows(step, db):
    con = sqlite3.connect(db, timeout=30)
    try:
        fundcl = {r[0].lower() for r in con.execute(
            "SELECT name FROM \"qk$catentry\" WHERE catalog = 'TW' AND type = 'FUNDCL'")} if table(con, "qk$catentry") else set()
        bodies = con.execute(
            "SELECT count(*) FROM \"qk$catentry\" WHERE catalog = 'TW' AND type = 'CMPSUB'").fetchone()[0] if fundcl else 0
        if fundcl != set(cat):
            fail(step, f"catalog tw: FUNDCL entries {sorted(fundcl)}, the model {sorted(cat)}")
        if bodies != sum(len(fs) for fs in cat.values()):
            fail(step, f"catalog tw: {bodies} CMPSUB entries, the model {sum(len(fs) for fs in cat.values())}")
        if table(con, "tw"):
            keys = {r[0] for r in con.execute("SELECT DISTINCT _Key_ FROM tw WHERE _Key_ LIKE 'F.%'")}
            model = {f"F.{p}.{f}".upper() for p in PACKAGES for f in ds[p]}
            if keys != model:
                fail(step, f"data set tw: keys {sorted(keys)}, the model {sorted(model)}")
    finally:
        con.close()


def table(con, name):
    return con.execute("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", (name,)).fetchone()[0] > 0


def observed_after_kill(step, tmp, db, kind, p, old, new):
    """The package as a killed store left it, when that is allowed: the
    catalog's old or new one whole; per data-set function its old or new
    body.  None after a failure."""
    recover(db)
    names = sorted(set(old) | set(new))
    mode = "catalog" if kind == "cat" else "xml"
    # Each function in a step of its own: one that is not there fails only its step.
    job = "".join(
        f"options cmpmodel={mode} cmplib=d.tw.{p};\nproc zund;\n  v = {f}(2);\n  put 'got {f} ' v=;\nrun;\n" for f in names)
    rc, out = run(["job"], tmp, job, "probe.qk")
    got = {}
    for line in out.split("\n"):
        if line.startswith("got "):
            _, f, v = line.split(" ", 2)
            got[f] = int(v.strip()[2:]) - 20
    if kind == "cat":
        if got == old or got == new:
            return dict(got)
        fail(step, f"killed catalog store of {p}: neither old nor new ({len(got)} functions read)", out[-2000:])
        return None
    result = {}
    for f in names:
        if f in got and (got[f] == old.get(f) or got[f] == new.get(f)):
            result[f] = got[f]
        elif f not in got and f not in old:
            continue
        else:
            fail(step, f"killed data-set store of {p}: {f} holds {got.get(f)}, neither {old.get(f)} nor {new.get(f)}",
                 out[-2000:])
            return None
    return result


with tempfile.TemporaryDirectory() as tmp:
    os.mkdir(os.path.join(tmp, "lib"))
    db = os.path.join(tmp, "lib", "qklibrary.sqlite")
    for step in range(1, steps + 1):
        kinds = ["store", "store", "restore", "delete", "copy", "kill"]
        kind = rng.choice(kinds)
        p = rng.choice(PACKAGES)
        where = rng.choice(["ds", "cat"])
        if kind in ("store", "restore"):
            held = ds[p] if where == "ds" else cat.get(p, {})
            if kind == "restore" and held:
                names = rng.sample(sorted(held), rng.randint(1, len(held)))
            else:
                names = rng.sample(FUNCTIONS, rng.randint(1, 3))
            fs = fresh(names)
            opt = "--outlib" if where == "ds" else "--outcat"
            rc, out = run(["store", opt, f"d.tw.{p}"], tmp, source(fs), "pkg.qk")
            if rc != 0:
                fail(step, f"store {opt} d.tw.{p} ended with {rc}", out)
            if where == "ds":
                ds[p].update(fs)
            else:
                cat[p] = fs
            history.append(f"{step}: {kind} {opt} d.tw.{p} {fs}")
        elif kind == "delete":
            held = sorted(set(ds[p]) | set(cat.get(p, {})))
            if not held:
                continue
            f = rng.choice(held)
            job = f"options cmplib=d.tw.{p};\nproc zund outlib=d.tw.{p};\n  deletefunc {f};\nrun;\n"
            rc, out = run(["job"], tmp, job)
            if rc != 0 or out.count(f"the function {f} was deleted") != 1:
                fail(step, f"deletefunc {f} from d.tw.{p} ended with {rc}", out)
            ds[p].pop(f, None)
            if p in cat:
                cat[p].pop(f, None)
            history.append(f"{step}: deletefunc {f} from d.tw.{p}")
        elif kind == "copy":
            if not ds[p]:
                continue
            # Into a package of another name: a target package of the
            # source's name shadows the source's functions in the step.
            dest = ("cp", "c" + p)
            job = f"options cmplib=d.tw;\nproc zund;\n  copyfunc outpackage=d.{dest[0]}.{dest[1]} package=d.tw.{p};\nrun;\n"
            rc, out = run(["job"], tmp, job)
            if rc != 0:
                fail(step, f"copyfunc d.tw.{p} ended with {rc}", out)
            copies.setdefault(dest, {}).update(ds[p])
            history.append(f"{step}: copyfunc d.tw.{p} into d.{dest[0]}.{dest[1]}")
        else:
            old = dict(ds[p] if where == "ds" else cat.get(p, {}))
            fs = fresh(rng.sample(BIG, 60))
            path = os.path.join(tmp, "big.qk")
            with open(path, "w", encoding="utf-8") as f:
                f.write(source(fs))
            opt = "--outlib" if where == "ds" else "--outcat"
            cmd = [qk, "store", "--library", "d=" + os.path.join(tmp, "lib"), opt, f"d.tw.{p}", path]
            proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 0.6))
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=60)
            new = dict(fs) if where == "cat" else {**old, **fs}
            seen = observed_after_kill(step, tmp, db, where, p, old, new)
            if seen is None:
                break
            if where == "ds":
                ds[p] = seen
            elif seen or p in cat:
                cat[p] = seen
            history.append(f"{step}: kill of store {opt} d.tw.{p}: {len(seen)} functions held")
        check_rows(step, db)
        check_calls(step, tmp)
        if failures:
            break

for f in failures:
    print("FAIL " + f)
if failures:
    print("The steps:\n  " + "\n  ".join(history))
sys.exit(1 if failures else 0)
