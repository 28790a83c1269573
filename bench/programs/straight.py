#!/usr/bin/env python3
"""Writes straight-line programs of N statements reading _N_ (nothing folds
to a constant) as FOLDER/sN.qk, for N in the arguments after FOLDER: each
statement a halved sum or difference of two earlier values plus a constant,
or a difference of halved and quartered ones, so that every value stays
within a few times the run's number (no run overflows and reports an
error, whatever --runs asks).  The same programs every time (seed 1)."""
import random
import sys

folder = sys.argv[1]
for n in (int(a) for a in sys.argv[2:]):
    random.seed(1)
    lines = ["a0 = _N_ * 1.5;"]
    for i in range(1, n):
        j, k = random.randrange(i), random.randrange(i)
        op = random.choice("+-*")
        if op == "*":
            lines.append(f"a{i} = a{j} * 0.5 - a{k} * 0.25 + {i % 7 + 1};")
        else:
            lines.append(f"a{i} = (a{j} {op} a{k}) * 0.5 + {i % 7 + 1};")
    with open(f"{folder}/s{n}.qk", "w") as out:
        out.write("\n".join(lines) + "\n")
