#!/usr/bin/env bash
# A ZUND step that fails writes nothing over its OUT= data set: when a row
# of DATA= cannot be read (a text in a numeric column, a BLOB the reader
# refuses), the step ends with 1012, a WARNING says the output was not
# written, and the table OUT= would have replaced stays whole, as sqlite3
# and Python read it (10 of 10 rows, 100,000 of 100,000; OUT= naming the
# DATA= data set itself; an OUT= that did not exist is not made).  A stop by
# signal is no failure and keeps the rows written so far
# (tests/host/qk_stop_in_run.sh).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
lib="$dir/lib"
mkdir "$lib"
db="$lib/qklibrary.sqlite"
# src: ten rows, the sixth a text in a numeric column; blobs: a BLOB the
# reader refuses in its third row; big: 100,000 rows, row 50,001 bad.
sqlite3 "$db" "CREATE TABLE src (k TEXT, x DOUBLE);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
  INSERT INTO src SELECT 'k' || i, CASE WHEN i = 6 THEN 'six' ELSE i END FROM n;
  CREATE TABLE blobs (x DOUBLE);
  INSERT INTO blobs VALUES (1), (2), (x'0102'), (4);
  CREATE TABLE big (x DOUBLE);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
  INSERT INTO big SELECT CASE WHEN i = 50001 THEN 'bad' ELSE i END FROM n;"

# The good table each case's OUT= would replace: y = 1..N.
make_good() {
  printf 'proc zund out=d.%s;\n  do i = 1 to %s; y = i; output; end;\nrun;\n' "$1" "$2" >"$dir/make.job"
  "$qk" job --library d="$lib" "$dir/make.job" >/dev/null 2>&1 || fail "making d.$1"
}
# rows TABLE: its row count and sum of y, read by Python's sqlite3.
rows() {
  python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
n, s = c.execute("SELECT count(*), sum(y) FROM " + sys.argv[2]).fetchone()
print(n, int(s))' "$db" "$1"
}
failed_step() {
  local name=$1 data=$2 out=$3 want_error=$4
  printf 'proc zund data=d.%s out=d.%s;\n  y = x * 2;\nrun;\n' "$data" "$out" >"$dir/step.job"
  local got rc
  got=$("$qk" job --library d="$lib" "$dir/step.job" 2>&1)
  rc=$?
  [ $rc = 1 ] || fail "$name: exit $rc"
  holds "$want_error" "$got" "$name"
  holds "WARNING: The step failed: the OUT= data set d.$out was not written and keeps what it held." "$got" "$name"
  holds "NOTE: Step 1 (ZUND) ended with return code 1012." "$got" "$name"
}

make_good dst 10
failed_step "text in a numeric column" src dst "is not a number this library wrote (row 6)."
[ "$(rows dst)" = "10 55" ] || fail "the earlier OUT= of a failed step: $(rows dst)"
[ "$(sqlite3 "$db" "PRAGMA integrity_check; SELECT NOBS FROM \"qk\$datasets\" WHERE MEMBER = 'DST'")" = "ok
10.0" ] || fail "the side row of the earlier OUT="

failed_step "a BLOB the reader refuses" blobs dst "A value of column x of data set blobs"
[ "$(rows dst)" = "10 55" ] || fail "the earlier OUT= after a refused BLOB: $(rows dst)"

make_good large 100000
failed_step "a bad row half-way through 100,000" big large "(row 50001)."
[ "$(rows large)" = "100000 5000050000" ] || fail "the earlier 100,000 rows: $(rows large)"

# OUT= naming the DATA= data set: DATA= stays as it was, its bad row too.
failed_step "OUT= naming DATA=" src src "(row 6)."
[ "$(sqlite3 "$db" "SELECT count(*), group_concat(typeof(x), ' ') FROM src")" = "10|real real real real real text real real real real" ] ||
  fail "DATA= replaced by its own failed step: $(sqlite3 "$db" "SELECT count(*) FROM src")"

# An OUT= that was not there before is not made.
failed_step "a new OUT=" src fresh "(row 6)."
[ "$(sqlite3 "$db" "SELECT count(*) FROM sqlite_master WHERE name = 'fresh'")" = 0 ] || fail "a failed step made its new OUT="

# A step that goes well still replaces its OUT=.
sqlite3 "$db" "UPDATE src SET x = 6 WHERE k = 'k6'"
printf 'proc zund data=d.src out=d.dst;\n  y = x * 2;\nrun;\n' >"$dir/step.job"
"$qk" job --library d="$lib" "$dir/step.job" >/dev/null 2>&1 || fail "the step over good rows"
[ "$(rows dst)" = "10 110" ] || fail "the OUT= of a step that went well: $(rows dst)"

[ "$fails" = 0 ] && echo "failed steps keep their earlier output: all cases passed"
exit $((fails > 0))
