#!/usr/bin/env bash
# PROC PROTO: a structure that embeds two structures by value in a row
# (struct box { struct pt lo; struct pt hi; }) keeps each in its own block,
# with EXTERNC source that reaches both and without any; the package is
# stored only when every member is where a program's layout looks for it.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

# With EXTERNC source that reads the second embedded structure.
cat >"$dir/withc.qk" <<'JOB'
proc proto package=d.protos.geo;
  struct pt { double x; double y; };
  struct box { struct pt lo; struct pt hi; };
  double area(struct box *b);
  externc area;
  double area(struct box *b) { return (b->hi.x - b->lo.x) * (b->hi.y - b->lo.y); }
  externcend;
run;
options cmplib=d.protos;
proc zund;
  struct box b;
  b.lo.x = 1; b.lo.y = 2; b.hi.x = 4; b.hi.y = 7;
  a = area(b);
  put a= b.lo.x= b.hi.y=;
run;
JOB
run withc
status withc 0
has withc "NOTE: Prototypes saved to D.PROTOS.GEO. [673/33]"
has withc "a=15 b.lo.x=1 b.hi.y=7"

# Structures only: nothing is compiled for functions, and a program that
# declares one reads and writes both embedded structures.
cat >"$dir/nofunc.qk" <<'JOB'
proc proto package=d.shapes.geo;
  struct pt { double x; double y; };
  struct seg { struct pt a; struct pt b; int n; };
run;
options cmplib=d.shapes;
proc zund;
  struct seg s;
  s.a.x = 1; s.a.y = 2; s.b.x = 3; s.b.y = 4; s.n = 5;
  put s.a.x= s.a.y= s.b.x= s.b.y= s.n=;
run;
JOB
run nofunc
status nofunc 0
has nofunc "NOTE: Step 1 (PROTO) ended with return code 0."
has nofunc "s.a.x=1 s.a.y=2 s.b.x=3 s.b.y=4 s.n=5"
hasnot nofunc "ERROR"

exit $((fails > 0))
