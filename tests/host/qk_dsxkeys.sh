#!/usr/bin/env bash
# Keyed package data sets as sqlite3 sees them: a function's rows are found
# through the index on _Key_; a function stored again replaces its rows;
# DELETEFUNC removes them and counts them in the library's side row
# ("qk$datasets"); once the deleted rows are more than a quarter of the
# rows, the data set is written again in key order and the count starts
# over, and every remaining function still calls.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"
side() { sqlite3 "$db" "SELECT CAST(NOBS AS INT) || ' ' || CAST(DELETED AS INT) FROM \"qk\$datasets\" WHERE MEMBER = 'FUNCS'"; }

{
  echo "proc zund outlib=d.funcs.pkg;"
  for i in $(seq 1 16); do printf '  function f%d(x);\n    return (x + %d);\n  endfunc;\n' "$i" "$i"; done
  echo "run;"
  echo "proc zund outlib=d.funcs.pkg;"
  printf '  function f5(x);\n    return (x * 100);\n  endfunc;\n'
  echo "run;"
  echo "options cmplib=d.funcs;"
  echo "proc zund;"
  echo "  a = f1(1); b = f5(2); c = f8(3);"
  echo "  put a= b= c=;"
  echo "run;"
} >"$dir/store.qk"
run store
status store 0
has store "a=2 b=200 c=11"
rows=$(sqlite3 "$db" "SELECT count(*) FROM funcs")
f5=$(sqlite3 "$db" "SELECT count(*) FROM funcs WHERE _Key_ = 'F.PKG.F5'")
# The second step replaced the rows of f5 and the package's header row.
[ "$(side)" = "$rows $((f5 + 1))" ] || fail store "side row $(side), expected $rows rows and $((f5 + 1)) deleted"
[ "$(sqlite3 "$db" "SELECT count(*) FROM funcs WHERE Value LIKE '%x * 100%'")" -ge 1 ] || fail store "f5 not replaced"
[ "$(sqlite3 "$db" "SELECT count(*) FROM funcs WHERE Value LIKE '%x + 5%'")" = 0 ] || fail store "old rows of f5 left"

# Reads, replacements and deletes of one key use the index.
for sql in "SELECT * FROM funcs WHERE _Key_ = 'F.PKG.F5' ORDER BY rowid" "DELETE FROM funcs WHERE _Key_ = 'F.PKG.F5'"; do
  plan=$(sqlite3 "$db" "EXPLAIN QUERY PLAN $sql")
  [[ "$plan" == *"USING INDEX funcs.key (_Key_=?)"* ]] || fail store "no _Key_ index in the plan of $sql: $plan"
done

# One function deleted: counted, not yet compacted (2 functions' rows of 15).
cat >"$dir/del1.qk" <<'JOB'
options cmplib=d.funcs;
proc zund outlib=d.funcs.pkg;
  deletefunc f2;
run;
JOB
run del1
status del1 0
has del1 "NOTE: d.funcs.pkg: the function f2 was deleted. [167/4010]"
left=$(sqlite3 "$db" "SELECT count(*) FROM funcs")
[ "$(side)" = "$left $((2 * f5 + 1))" ] || fail del1 "side row $(side), expected $left $((2 * f5 + 1))"
before=$(sqlite3 "$db" "SELECT group_concat(_Key_) FROM (SELECT _Key_ FROM funcs ORDER BY rowid)")

# Two more: 4 functions' rows deleted of 13 left, more than a quarter: the
# rows are written again in key order (f5, stored last, moves back between
# f4 and f6).
cat >"$dir/del2.qk" <<'JOB'
options cmplib=d.funcs;
proc zund outlib=d.funcs.pkg;
  deletefunc f3;
  deletefunc f4;
run;
options cmplib=d.funcs;
proc zund;
  a = f1(1); b = f5(2); c = f8(3);
  put a= b= c=;
run;
proc zund;
  a = f3(1);
run;
JOB
run del2
status del2 1
has del2 "a=2 b=200 c=11"
grep -q ":[0-9]*:[0-9]*: ERROR: .*F3" "$dir/del2.out" || fail del2 "no error for the deleted function f3"
left=$(sqlite3 "$db" "SELECT count(*) FROM funcs")
[ "$(side)" = "$left 0" ] || fail del2 "side row $(side), expected $left 0"
byrow=$(sqlite3 "$db" "SELECT group_concat(_Key_) FROM (SELECT _Key_ FROM funcs ORDER BY rowid)")
bykey=$(sqlite3 "$db" "SELECT group_concat(_Key_) FROM (SELECT _Key_ FROM funcs ORDER BY _Key_, Sequence)")
[ "$byrow" = "$bykey" ] || fail del2 "rows not in key order: $byrow"
[ "$byrow" != "$before" ] || fail del2 "rows not written again"
plan=$(sqlite3 "$db" "EXPLAIN QUERY PLAN SELECT * FROM funcs WHERE _Key_ = 'F.PKG.F5'")
[[ "$plan" == *"USING INDEX funcs.key"* ]] || fail del2 "index gone after the compaction: $plan"

[ "$fails" = 0 ] && echo "qk dsxkeys: all cases passed"
exit $((fails > 0))
