#!/usr/bin/env bash
# OUTLIB= packages built over several ZUND steps: a second step storing
# into the same package keeps the functions of the first and replaces only
# the ones it stores again; DELETEFUNC removes a function's rows (defined in
# the step, or read through CMPLIB= from the output data set); a deletion
# that cannot be made (a function of another library or package, a name
# the step does not know) is an error and the step stores nothing; a step
# with OUTLIB= and nothing to store ends with return code 0.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"
keys() { sqlite3 "$db" "SELECT DISTINCT _Key_ FROM $1 ORDER BY 1" | tr '\n' ' '; }

cat >"$dir/two.qk" <<'JOB'
proc zund outlib=d.funcs.pkg;
  function sq(x);
    return (x * x);
  endfunc;
  function half(x);
    return (x / 2);
  endfunc;
run;
proc zund outlib=d.funcs.pkg;
  function cube(x);
    return (x * x * x);
  endfunc;
  function half(x);
    return (x / 4);
  endfunc;
run;
proc zund outlib=d.funcs.other;
  function inc(x);
    return (x + 1);
  endfunc;
run;
options cmplib=d.funcs;
proc zund;
  a = sq(3);
  b = cube(2);
  c = half(8);
  d = inc(1);
  put a= b= c= d=;
run;
JOB
run two
status two 0
for s in 1 2 3 4; do has two "NOTE: Step $s (ZUND) ended with return code 0."; done
has two "a=9 b=8 c=2 d=2"
[ "$(keys funcs)" = "F.OTHER.INC F.PKG.CUBE F.PKG.HALF F.PKG.SQ OTHER PKG " ] || fail two "keys: $(keys funcs)"
# One header row per package, one prototype per function.
got=$(sqlite3 "$db" "SELECT count(*) FROM funcs WHERE Type IN ('Header', 'Prototype') AND Sequence < 1")
[ "$got" = 6 ] || fail two "$got header and prototype rows, expected 6"

# A function's rows are found through the index on _Key_, not by a scan.
plan=$(sqlite3 "$db" "EXPLAIN QUERY PLAN DELETE FROM funcs WHERE _Key_ = 'F.PKG.SQ'")
[[ "$plan" == *"USING INDEX funcs.key"* ]] || fail two "no _Key_ index in the plan: $plan"

# DELETEFUNC: sq read through CMPLIB= from the output package, and a
# function defined and then deleted in the same step; then a step with
# OUTLIB= and no FUNCTION block; a function of another library or of
# another package of the output data set stays, and the step that asked
# for its deletion fails and stores nothing (not even its own function).
mkdir "$dir/lib2"
cat >"$dir/del.qk" <<'JOB'
options cmplib=d.funcs;
proc zund outlib=d.funcs.pkg;
  deletefunc sq;
  function tmp(x);
    return (x);
  endfunc;
  deletefunc tmp;
run;
proc zund outlib=d.funcs.pkg;
  put 'no functions';
run;
proc zund outlib=e.funcs.pkg;
  deletefunc inc;
run;
proc zund outlib=d.funcs.pkg;
  function extra(x);
    return (x + 100);
  endfunc;
  deletefunc inc;
run;
options cmplib=d.funcs;
proc zund;
  b = cube(2);
  c = half(8);
  put b= c=;
run;
proc zund;
  a = sq(3);
run;
JOB
jobopts=(--library e="$dir/lib2")
run del
jobopts=()
status del 1
has del "NOTE: d.funcs.pkg: the function sq was deleted. [167/4010]"
has del "NOTE: d.funcs.pkg: the function tmp was deleted. [167/4010]"
has del "no functions"
has del "NOTE: No function is stored in or deleted from d.funcs.pkg."
for s in 1 2 5; do has del "NOTE: Step $s (ZUND) ended with return code 0."; done
for s in 3 4; do has del "NOTE: Step $s (ZUND) ended with return code 1012."; done
has del "ERROR: The function inc (D.funcs) is not deleted: it was read from another library than the output data set."
has del "ERROR: Nothing is stored in or deleted from e.funcs.pkg."
has del "ERROR: The function inc (OTHER) is not deleted: it is stored in another package than the output package."
has del "ERROR: Nothing is stored in or deleted from d.funcs.pkg."
has del "b=8 c=2"
grep -q ":[0-9]*:[0-9]*: ERROR: .*SQ" "$dir/del.out" || fail del "no error for the deleted function sq"
[ "$(keys funcs)" = "F.OTHER.INC F.PKG.CUBE F.PKG.HALF OTHER PKG " ] || fail del "keys: $(keys funcs)"

# DELETEFUNC of a name the step does not know (not defined in it, not
# declared through CMPLIB=: here cube, whose package is not on CMPLIB=, and
# a name stored nowhere) is an error, not a warning with return code 0: the
# step fails, stores nothing and the rows stay.
cat >"$dir/unknown.qk" <<'JOB'
proc zund outlib=d.funcs.pkg;
  function more(x);
    return (x + 1);
  endfunc;
  deletefunc cube;
run;
proc zund outlib=d.funcs.pkg;
  deletesubr nosuch;
run;
JOB
run unknown
status unknown 1
has unknown "$dir/unknown.qk:5:14: ERROR: FUNCTION 'cube' cannot be found for deletion."
has unknown "$dir/unknown.qk:8:14: ERROR: SUBROUTINE 'nosuch' cannot be found for deletion."
for s in 1 2; do has unknown "NOTE: Step $s (ZUND) ended with return code 1012."; done
[ "$(keys funcs)" = "F.OTHER.INC F.PKG.CUBE F.PKG.HALF OTHER PKG " ] || fail unknown "keys: $(keys funcs)"

[ "$fails" = 0 ] && echo "qk outlib: all cases passed"
exit $((fails > 0))
