#!/usr/bin/env bash
# Missing values in the library file: the ordinary one is NULL, so that
# sqlite3's avg() and count() skip it as they skip any missing value; the
# special ones (.A-.Z, ._) are their texts and read back as themselves; a
# '.' that earlier builds wrote still reads as missing.  Written by OUT= and
# by an array data-set write, read by DATA=, qk print and print --csv.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

mkdir "$dir/lib"
db="$dir/lib/qklibrary.sqlite"
cat >"$dir/write.job" <<'JOB'
proc zund out=d.m;
  x = 10; output; x = .; output; x = 30; output; x = 40; output;
run;
proc zund out=d.s;
  x = .A; output; x = ._; output; x = .Z; output;
run;
JOB
"$qk" job --library d="$dir/lib" "$dir/write.job" >/dev/null 2>&1 || { echo "FAIL: OUT= steps"; exit 1; }

# check WHAT SQL EXPECTED: sqlite3's answer to SQL.
check() {
  local got
  got=$(sqlite3 "$db" "$2" 2>&1)
  [ "$got" = "$3" ] || { echo "FAIL: $1: got"; echo "$got"; fails=$((fails + 1)); }
}
check "ordinary missing as NULL" "SELECT round(avg(x), 4), count(x), count(*) FROM m; SELECT typeof(x) FROM m ORDER BY rowid" \
  "26.6667|3|4
real
null
real
real"
check "special missing as texts" "SELECT quote(x) FROM s ORDER BY rowid" "'.A'
'._'
'.Z'"

# A row another program or an earlier build wrote with '.': missing too.
sqlite3 "$db" "INSERT INTO m VALUES ('.')"
cat >"$dir/read.job" <<'JOB'
proc zund data=d.m out=d.m2;
  put x=;
run;
proc zund data=d.s out=d.s2;
  y = x; put x= y=;
run;
JOB
out=$("$qk" job --library d="$dir/lib" "$dir/read.job" 2>&1 | grep -E '^(x=|ERROR)')
[ "$out" = "x=10
x=.
x=30
x=40
x=.
x=A y=A
x=_ y=_
x=Z y=Z" ] || { echo "FAIL: DATA= read back:"; echo "$out"; fails=$((fails + 1)); }
check "missing values written back" "SELECT quote(x) FROM m2 ORDER BY rowid; SELECT quote(x) || quote(y) FROM s2 ORDER BY rowid" \
  "10.0
NULL
30.0
40.0
NULL
'.A''.A'
'._''._'
'.Z''.Z'"

expect 0 "x=10
x=.
x=30
x=40
x=." print --library d="$dir/lib" d.m
expect 0 "x
10

30
40" print --csv --library d="$dir/lib" d.m

# An array written to a data set: its missing elements are NULL as well.
printf "proc zund;\n  array a[3] (1 . 3);\n  rc = write_array('d.arr', a);\n  put rc=;\nrun;\n" >"$dir/arr.job"
out=$("$qk" job --library d="$dir/lib" "$dir/arr.job" 2>&1 | grep -E '^(rc=|ERROR)')
[ "$out" = "rc=0" ] || { echo "FAIL: write_array: $out"; fails=$((fails + 1)); }
check "array write" "SELECT typeof(a1) FROM arr ORDER BY rowid" "real
null
real"

[ "$fails" = 0 ] && echo "all missing-value cases passed"
exit $((fails > 0))
