#!/usr/bin/env bash
# qk job with ZUND steps and the compiler module's services: the dependency
# data set (OUTDEPS=), the cross-reference table (XREF) and KAVOUTLIB=,
# whose server bridge this kernel never has.  Each case checks the lines it
# is about, the step return codes and the data sets as sqlite3 reads them.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

sql() { sqlite3 "$db" "$1"; }
same() { [ "$2" = "$3" ] || { echo "FAIL ($1): got"; echo "$2" | sed 's/^/    /'; echo "  expected"; echo "$3" | sed 's/^/    /'; fails=$((fails + 1)); }; }

# A chain of three assignments: each variable depends on the ones before it
# through the chain, six records in all; x is read from nothing.
cat >"$dir/chain.qk" <<'JOB'
proc zund outdeps=d.deps noexecute;
  a = x;
  b = a + 1;
  c = b * 2;
run;
JOB
run chain
status chain 0
has chain "NOTE: The dependency data set d.deps was written. [167/4103]"
has chain "NOTE: Step 1 (ZUND) ended with return code 0."
same chain "$(sql "SELECT LHS || '<' || RHS FROM deps ORDER BY LHS, RHS")" "a<x
b<a
b<x
c<a
c<b
c<x"
same chain-columns "$(sql "SELECT group_concat(name, ' ') FROM pragma_table_info('deps')")" \
  "LHS RHS LHS_Dropped LHS_InputDS LHS_Lagged LHS_Retained LHS_NLiteral RHS_Dropped RHS_InputDS RHS_Lagged RHS_Retained RHS_NLiteral"
same chain-flags "$(sql "SELECT DISTINCT LHS_Dropped + LHS_InputDS + LHS_Retained + RHS_Dropped + RHS_InputDS FROM deps")" "0.0"

# Flags of the variables in their records: retained, lagged, dropped; a
# variable that reads itself depends on itself (after the split).
cat >"$dir/flags.qk" <<'JOB'
proc zund outdeps=d.flags noexecute;
  retain r 0;
  r = r + w;
  q = y + lag(y);
  drop z;
  z = r;
run;
JOB
run flags
status flags 0
same flags "$(sql "SELECT LHS || '<' || RHS, LHS_Dropped, LHS_Retained, RHS_Lagged, RHS_Retained FROM flags WHERE LHS IN ('r', 'q', 'z') AND RHS IN ('r', 'w', 'y') ORDER BY 1")" \
  "q<y|0.0|0.0|1.0|0.0
r<r|0.0|1.0|0.0|1.0
r<w|0.0|1.0|0.0|0.0
z<r|1.0|0.0|0.0|1.0
z<w|1.0|0.0|0.0|0.0"

# A program without assignments: the data set exists, without records.
cat >"$dir/none.qk" <<'JOB'
proc zund outdeps=d.nodeps noexecute;
  put 'nothing assigned';
run;
JOB
run none
status none 0
has none "NOTE: The dependency data set d.nodeps was written. [167/4103]"
same none "$(sql "SELECT count(*) FROM nodeps")" "0"

# A bad data-set name: the step fails with its messages.
cat >"$dir/badname.qk" <<'JOB'
proc zund outdeps=d.abcdefghijabcdefghijabcdefghijabc noexecute;
  a = 1;
run;
JOB
run badname
grep -q "\[167/410[01]\]" "$dir/badname.out" || fail badname "no [167/4100] or [167/4101]"
grep -q "\[167/4102\]" "$dir/badname.out" || fail badname "no [167/4102]"
hasnot badname "[167/4103]"

# XREF of a symbol read a hundred times: several rows, the first with its
# name, kind and type, the others with references only.
{
  echo "proc zund xref details outdeps=d.xr noexecute;"
  echo "  s = 0;"
  for i in $(seq 1 100); do echo "  t$i = s + $i;"; done
  echo "  u = lag2(s);"
  echo "run;"
} >"$dir/xref.qk"
run xref
status xref 0
grep -q "Cross Reference of the Program Symbols" "$dir/xref.out" || fail xref "no title"
grep -q "References (statement/line:column, lag)" "$dir/xref.out" || fail xref "no lag header"
srows=$(awk '/Cross Reference/{on=1} on' "$dir/xref.out" | grep -c "Used: \|^ *[0-9]*/[0-9]*:[0-9]")
[ "$srows" -ge 3 ] || fail xref "fewer than 3 reference rows ($srows)"
grep -Eq "^ *s +Var +Num +Assigned: 1/2:" "$dir/xref.out" || fail xref "no first row of s"
grep -q "(lag 2)" "$dir/xref.out" || fail xref "no lagged reference of s"

# KAVOUTLIB= without OUTLIB=: the functions are said to need a local copy,
# then the bridge, which this kernel never has, cannot be bound: said, and
# the step fails; the next step runs.
cat >"$dir/kav.qk" <<'JOB'
proc zund kavoutlib=d.ftab.pkg;
  function sq(x);
    return (x * x);
  endsub;
run;
proc zund;
  put 'after';
run;
JOB
run kav
has kav "WARNING: User-defined functions must be saved locally for future reference by ZUND code."
has kav "ERROR: Failed to invoke intended KAV action."
has kav "NOTE: Step 1 (ZUND) ended with return code 1012."
has kav "after"
w=$(grep -n "must be saved locally" "$dir/kav.out" | cut -d: -f1)
e=$(grep -n "Failed to invoke intended KAV action" "$dir/kav.out" | cut -d: -f1)
[ -n "$w" ] && [ -n "$e" ] && [ "$w" -lt "$e" ] || fail kav "the warning does not come before the action message"

echo "failures: $fails"
[ "$fails" = 0 ]
