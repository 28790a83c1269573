#!/usr/bin/env bash
# Catalog packages hold their own functions: the CMPSUB entry names are
# unique in the catalog (two packages with a function sq each keep two
# bodies; re-storing one package without sq leaves the other's); CMPLIB=
# with two catalogs whose packages declare one function takes declaration
# and body from the package read last, as qk run --cmplib does; a program
# entry written over a function's CMPSUB entry is refused as a body, naming
# the entry, in a job step and in qk run.  Non-ASCII text of a body comes
# back byte for byte.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

store() { # CATALOG-PACKAGE FILE
  timeout 60 "$qk" store --library d="$dir/lib" --outcat "$1" "$2" >"$dir/store.out" 2>&1 ||
    { echo "FAIL (store $1):"; cat "$dir/store.out"; fails=$((fails + 1)); }
}
entries() { sqlite3 "$db" "SELECT group_concat(name, ' ') FROM (SELECT name FROM \"qk\$catentry\" WHERE catalog = '$1' AND type = 'CMPSUB' ORDER BY name)"; }

cat >"$dir/pa.qk" <<'SRC'
function sq(x);
  return (x * x + 1000);
endfunc;
function hi(n $) $ 30;
  return ('héllo ' || n);
endfunc;
SRC
cat >"$dir/pb.qk" <<'SRC'
function sq(x);
  return (x * x * x);
endfunc;
function other(x);
  return (x + 1);
endfunc;
SRC
cat >"$dir/pb2.qk" <<'SRC'
function other(x);
  return (x + 2);
endfunc;
SRC
store d.cat.pa "$dir/pa.qk"
store d.cat.pb "$dir/pb.qk"
[ "$(entries CAT)" = "HI OTHER SQ SQ1" ] || fail names "entries after two packages: $(entries CAT)"
cat >"$dir/use.qk" <<'JOB'
options cmplib=d.cat.pa;
proc zund;
  s = sq(3); h = hi('wörld');
  put 'pa ' s= h=;
run;
options cmplib=d.cat.pb;
proc zund;
  s = sq(3); o = other(1);
  put 'pb ' s= o=;
run;
JOB
run use
status use 0
has use "pa  s=1009 h=héllo wörld"
has use "pb  s=27 o=2"
body=$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$catrecord\" WHERE catalog = 'CAT' AND name = 'HI' AND instr(data, CAST('héllo ' AS BLOB)) > 0")
[ "$body" = 1 ] || fail use "the body of hi does not hold its text as UTF-8"
# pb again without sq: pa's sq stays.
store d.cat.pb "$dir/pb2.qk"
[ "$(entries CAT)" = "HI OTHER SQ" ] || fail names "entries after the re-store: $(entries CAT)"
run use
has use "pa  s=1009 h=héllo wörld"
has use "$dir/use.qk:8:9: ERROR: Function SQ not found."

# Two catalogs, one package name, one function: the package read last.
cat >"$dir/c1.qk" <<'SRC'
function sq(x);
  return (x * x);
endfunc;
SRC
cat >"$dir/c2.qk" <<'SRC'
function sq(a, b);
  return (a * a + b * b);
endfunc;
SRC
store d.c1.p "$dir/c1.qk"
store d.c2.p "$dir/c2.qk"
printf 's = sq(3, 4);\nput s=;\n' >"$dir/two.qk"
cat >"$dir/two-job.qk" <<'JOB'
options cmplib=(d.c1 d.c2);
proc zund;
  s = sq(3, 4);
  put s=;
run;
JOB
run two-job
status two-job 0
has two-job "s=25"
out=$(timeout 60 "$qk" run --library d="$dir/lib" --cmplib d.c1 --cmplib d.c2 "$dir/two.qk" 2>&1)
[ "$out" = "s=25" ] || fail two-job "qk run --cmplib: $out"

# A program entry where a function's body was: refused by name, both ways.
# (qk store refuses to write one there; another tool's write is made here
# by moving a program entry over the body's rows.)
store d.c3.p "$dir/c1.qk"
printf 'y = 5;\nput y=;\n' >"$dir/prog.qk"
timeout 60 "$qk" store --library d="$dir/lib" --outcat d.c3 --program pgm.cmpsub "$dir/prog.qk" >/dev/null 2>&1 ||
  fail prog "qk store --program"
sqlite3 "$db" "DELETE FROM \"qk\$catrecord\" WHERE catalog = 'C3' AND name = 'SQ' AND type = 'CMPSUB';
DELETE FROM \"qk\$catentry\" WHERE catalog = 'C3' AND name = 'SQ' AND type = 'CMPSUB';
UPDATE \"qk\$catrecord\" SET name = 'SQ' WHERE catalog = 'C3' AND name = 'PGM';
UPDATE \"qk\$catentry\" SET name = 'SQ' WHERE catalog = 'C3' AND name = 'PGM';" || fail prog "moving the entry"
cat >"$dir/prog-job.qk" <<'JOB'
options cmplib=d.c3;
proc zund;
  s = sq(3);
  put s=;
run;
JOB
run prog-job
status prog-job 1
grep -q "D.C3.SQ.CMPSUB\|D.c3.SQ.CMPSUB" "$dir/prog-job.out" || fail prog-job "no message naming the entry"
hasnot prog-job "s=."
printf 's = sq(3);\nput s=;\n' >"$dir/one.qk"
out=$(timeout 60 "$qk" run --library d="$dir/lib" --cmplib d.c3 "$dir/one.qk" 2>&1)
code=$?
[ "$code" != 0 ] && echo "$out" | grep -qi "SQ.CMPSUB" || fail prog-run "qk run: exit $code: $out"

# A declaration marked as an installed, external C or variable-argument
# function, or as a scoring function without its repository, is refused
# with its reason: the step never fails without saying why.
cp "$db" "$dir/good.sqlite"
for flag in 136 192 144 130; do
  cp "$dir/good.sqlite" "$db"
  sqlite3 "$db" "UPDATE \"qk\$catrecord\" SET data = substr(data, 1, 8) || CAST(replace(CAST(substr(data, 9) AS TEXT),
    'flag2\">128', 'flag2\">$flag') AS BLOB) WHERE catalog = 'CAT' AND name = 'PA' AND type = 'FUNDCL'"
  run use
  cp "$dir/use.out" "$dir/flag$flag.out"
  echo 1 >"$dir/flag$flag.rc"
  grep -q "^ERROR: The function declarations of the catalog package D.cat.PA are not loaded: the function .* is declared as" \
    "$dir/flag$flag.out" || fail "flag$flag" "no reason given"
done
cp "$dir/good.sqlite" "$db"

exit $((fails > 0))
