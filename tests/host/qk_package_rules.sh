#!/usr/bin/env bash
# Rules every package store and CMPLIB= list keeps, data set and catalog
# alike: a CMPLIB= list is read in its order (the last name holding a
# function holds it, a data set and a catalog of different names as two
# data sets), in qk run and in job steps; DELETEFUNC takes a function out
# of a data set and its catalog twin of the same name; a program entry
# never replaces a package's CMPSUB body; the 60-character rule of
# function and package names holds on every path, and a store that stores
# nothing of what it was asked exits 1.  Stored rows are checked with sqlite3.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"
sq() { sqlite3 "$db" "$1" | tr '\n' ' '; }
# store NAME WANT qk-store-arguments...: the exit status of a qk store.
store() {
  local name=$1 want=$2
  shift 2
  timeout 120 "$qk" store --library d="$dir/lib" "$@" >"$dir/$name.out" 2>&1
  echo $? >"$dir/$name.rc"
  status "$name" "$want"
}

printf 'function f(x);\n  return (x + 1000);\nendfunc;\n' >"$dir/fa.qk"
printf 'function f(x);\n  return (x + 2000);\nendfunc;\n' >"$dir/fb.qk"
printf 'y = f(3);\nput y=;\n' >"$dir/call.qk"
store dsa 0 --outlib d.dsa.p "$dir/fa.qk"
store catb 0 --outcat d.catb.p "$dir/fb.qk"

# The list in both orders, through qk run and through a job's OPTIONS.
for order in "dsa catb 2003" "catb dsa 1003" "dsa.p catb.p 2003" "catb.p dsa.p 1003"; do
  read -r one two want <<<"$order"
  out=$("$qk" run --library d="$dir/lib" --cmplib "d.$one" --cmplib "d.$two" "$dir/call.qk" 2>&1)
  [ "$out" = "y=$want" ] || { echo "FAIL (run $one $two): $out"; fails=$((fails + 1)); }
  printf 'options cmplib=(d.%s d.%s);\nproc zund;\n  y = f(3);\n  put y=;\nrun;\n' "$one" "$two" >"$dir/order.qk"
  run order
  status order 0
  has order "y=$want"
done

# DELETEFUNC with a data set and a catalog of one name holding package P:
# the function leaves both (one note), the other function stays in both.
printf 'function g2(x);\n  return (x + 2);\nendfunc;\nfunction h2(x);\n  return (x + 3);\nendfunc;\n' >"$dir/fs.qk"
store fsds 0 --outlib d.fs.p "$dir/fs.qk"
store fscat 0 --outcat d.fs.p "$dir/fs.qk"
cat >"$dir/twin.qk" <<'JOB'
options cmplib=d.fs;
proc zund outlib=d.fs.p;
  deletefunc g2;
run;
proc zund;
  y = h2(1);
  put y=;
run;
proc zund;
  y = g2(1);
run;
JOB
run twin
status twin 1
count twin "NOTE: d.fs.p: the function g2 was deleted. [167/4010]" 1
has twin "y=4"
has twin "NOTE: Step 3 (ZUND) ended with return code 1012."
[ "$(sq "SELECT DISTINCT _Key_ FROM fs ORDER BY 1")" = "F.P.H2 P " ] || fail twin "rows: $(sq "SELECT DISTINCT _Key_ FROM fs")"
[ "$(sq "SELECT name FROM \"qk\$catentry\" WHERE catalog = 'FS' ORDER BY 1")" = "H2 P " ] ||
  fail twin "entries: $(sq "SELECT name, type FROM \"qk\$catentry\" WHERE catalog = 'FS'")"
"$qk" lib --library d="$dir/lib" d.fs >"$dir/twinlib.out" 2>&1
[ "$(grep -c 'FUNCTION h2(x)' "$dir/twinlib.out")" = 2 ] && ! grep -q g2 "$dir/twinlib.out" ||
  fail twinlib "listing"

# A program entry over a package's function body is refused, naming both;
# the body stays and still runs.  Another CMPSUB name is a program's.
printf 'function sq(x);\n  return (x * x);\nendfunc;\n' >"$dir/sq.qk"
printf 'y = 5;\nput y=;\n' >"$dir/prog.qk"
store pa 0 --outcat d.cat9.pa "$dir/sq.qk"
before=$(sq "SELECT hex(data) FROM \"qk\$catrecord\" WHERE catalog = 'CAT9' AND name = 'SQ'")
store over 1 --outcat d.cat9 --program sq.cmpsub "$dir/prog.qk"
has over "ERROR: The entry d.cat9.sq.CMPSUB holds the body of the function sq of package PA: a program is not stored over it."
[ "$(sq "SELECT hex(data) FROM \"qk\$catrecord\" WHERE catalog = 'CAT9' AND name = 'SQ'")" = "$before" ] ||
  fail over "the body changed"
store beside 0 --outcat d.cat9 --program other.cmpsub "$dir/prog.qk"
printf 'y = sq(3);\nput y=;\n' >"$dir/callsq.qk"
[ "$("$qk" run --library d="$dir/lib" --cmplib d.cat9 "$dir/callsq.qk" 2>&1)" = "y=9" ] || fail over "sq no longer runs"

# 60 characters for function and package names together, on both paths:
# 59 + 1 is stored, 60 + 1 is skipped with the warning; nothing stored of
# what was asked is exit 1 (and no empty package is left).
f59=$(printf 'f%.0s' {1..59})
f60=$(printf 'g%.0s' {1..60})
warn="WARNING: Cannot save function '$f60'. Function and package name combined length cannot exceed 60 characters."
printf 'function %s(x);\n  return (x);\nendfunc;\n' "$f60" >"$dir/long.qk"
printf 'function %s(x);\n  return (x);\nendfunc;\nfunction %s(x);\n  return (x);\nendfunc;\n' "$f59" "$f60" >"$dir/both.qk"
store longds 1 --outlib d.ld.q "$dir/long.qk"
has longds "$warn"
[ "$(sqlite3 "$db" "SELECT count(*) FROM sqlite_master WHERE name = 'ld'")" = 0 ] || fail longds "a data set was made"
store longcat 1 --outcat d.lc.q "$dir/long.qk"
has longcat "$warn"
has longcat "ERROR: The catalog entry lc.q (type FUNDCL) was not stored. [166/75]"
store bothds 0 --outlib d.ld.q "$dir/both.qk"
has bothds "$warn"
[ "$(sq "SELECT DISTINCT _Key_ FROM ld ORDER BY 1")" = "F.Q.$(tr a-z A-Z <<<"$f59") Q " ] || fail bothds "rows: $(sq "SELECT DISTINCT _Key_ FROM ld")"
store bothcat 0 --outcat d.lc.q "$dir/both.qk"
has bothcat "$warn"
[ "$(sq "SELECT count(*) FROM \"qk\$catentry\" WHERE catalog = 'LC' AND type = 'CMPSUB'")" = "1 " ] || fail bothcat "entries"
printf 'options cmplib=d.lc;\nproc zund;\n  y = %s(7);\n  put y=;\nrun;\n' "$f59" >"$dir/calllong.qk"
run calllong
has calllong "y=7"

exit $((fails > 0))
