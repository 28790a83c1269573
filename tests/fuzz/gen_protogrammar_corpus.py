#!/usr/bin/env python3
"""Seeds of the PROTO procedure's parse fuzz target (protogrammar_fuzz.cpp):
the statements of PROC PROTO steps (prototypes with options, structures,
typedefs, enumerations, constant expressions, LINK, EXTERNC blocks,
CONVERTPROTO) and a few broken forms.

    tests/fuzz/gen_protogrammar_corpus.py tests/fuzz/corpus/protogrammar
"""
import hashlib
import os
import sys

seeds = [
    "double f(double x, double *y / iotype=output, int n 'count') label='t' group=pricing bridge;",
    "define N 2+3*4; define M (N-4)/2*-3; define S 'text'; enum e {a, b = 5, c};",
    "struct pt { double x; double y; int n; char name[20]; };\nstruct box { struct pt lo; struct pt *hi; };\n"
    "double area(struct box *b);",
    "typedef double real; typedef struct pt point; real g(point *p, unsigned long k, const char *s);",
    "link 'libm.so.6' nounload; double cbrt(double x);",
    "double h(double x);\nexternc h;\ndouble h(double x) { int i; double s = 0; for (i = 0; i < 3; i++) s += x; return s; }\n"
    "externcend;\nexternc _GLOBAL_;\nstatic int k = 2;\nexterncend;",
    "convertproto old.pkgs new.pkgs; work = 'x'; query;",
    "double f(double x; struct { ; enum {; define 2+; externc f; externcend;",
    "double q(double x[3][4], float f, short s, void);",
]
out = sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz/corpus/protogrammar"
os.makedirs(out, exist_ok=True)
for s in seeds:
    b = s.encode()
    with open(os.path.join(out, hashlib.sha1(b).hexdigest()), "wb") as f:
        f.write(b)
