#!/usr/bin/env bash
# OUTLIB= packages built over several ZUND steps: a second step storing
# into the same package keeps the functions of the first and replaces only
# the ones it stores again; DELETEFUNC removes a function's rows (defined in
# the step, or read through CMPLIB= from the output data set), a function
# of another library is not touched; a step with OUTLIB= and nothing to
# store ends with return code 0.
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
# another package of the output data set stays.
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
for s in 1 2 3 4 5; do has del "NOTE: Step $s (ZUND) ended with return code 0."; done
has del "WARNING: The function inc (D.funcs) is not deleted: it was read from another library than the output data set."
has del "WARNING: The function inc (OTHER) is not deleted: it is stored in another package than the output package."
has del "b=8 c=2"
grep -q "^ERROR: .*SQ" "$dir/del.out" || fail del "no error for the deleted function sq"
[ "$(keys funcs)" = "F.OTHER.INC F.PKG.CUBE F.PKG.HALF OTHER PKG " ] || fail del "keys: $(keys funcs)"

[ "$fails" = 0 ] && echo "qk outlib: all cases passed"
exit $((fails > 0))
