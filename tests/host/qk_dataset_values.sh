#!/usr/bin/env bash
# Data sets as other tools see them, and the messages about their rows:
# - a value that cannot be read names its row (its number, and its key
#   where the table has one) in qk print and in a ZUND step's DATA=;
# - the labels and formats kept beside a table follow their columns by
#   name after sqlite3 drops or reorders columns, in a step as in qk print,
#   and a width alone (8.3) is applied as PUT applies it;
# - qk lib lists views; OUT= onto a view names the data set and the reason
#   and leaves the view alone; a view whose table is gone is named as one
#   that cannot be read, never as a data set that does not exist;
# - a negative zero is stored as the REAL 0 that sqlite3 and Python read.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
lib="$dir/lib"
mkdir "$lib"
db="$lib/qklibrary.sqlite"
real=$(cd "$lib" && pwd -P)

# Read errors name the row: a table without a key, one with a primary key,
# one with an index of two columns, a text too long for a column.
sqlite3 "$db" "CREATE TABLE plain (k TEXT, x DOUBLE);
  INSERT INTO plain VALUES ('a', 1), ('b', 2), ('c', 'three');
  CREATE TABLE keyed (id INTEGER PRIMARY KEY, x DOUBLE);
  INSERT INTO keyed VALUES (4, 1), (9, 'nine'), (12, 3);
  CREATE TABLE indexed (who TEXT, n DOUBLE, x DOUBLE);
  CREATE INDEX indexed_key ON indexed (who, n);
  INSERT INTO indexed VALUES ('ann', 1, 1), ('bob', 2, x'00');
  CREATE TABLE wide (s CHAR(2));
  INSERT INTO wide VALUES ('ab'), ('abc');"
# Each case: the table, the rows listed before the error (\n between
# them), the message after "A value of column ".
while IFS='|' read -r table listed message; do
  expect 1 "$(printf '%b' "$listed")
ERROR: A value of column $message" print --library d="$lib" "d.$table"
done <<CASES
plain|k=a x=1\\nk=b x=2|x of data set plain in library $real is not a number this library wrote (row 3).
keyed|id=4 x=1|x of data set keyed in library $real is not a number this library wrote (row 2, key id=9).
indexed|who=ann n=1 x=1|x of data set indexed in library $real is not a number this library wrote (row 2, key who=bob n=2.0).
wide|s=ab|s of data set wide in library $real is longer than its column (row 2).
CASES
printf 'proc zund data=d.keyed;\n  put id=;\nrun;\n' >"$dir/keyed.job"
got=$("$qk" job --library d="$lib" "$dir/keyed.job" 2>&1)
holds "id=4
ERROR: A value of column x of data set keyed in library $real is not a number this library wrote (row 2, key id=9)." "$got" "DATA= read error"

# Formats by column name: x dropped by sqlite3, then the table made again
# with its columns in another order.
cat >"$dir/formats.job" <<'JOB'
proc zund out=d.fm;
  format x 8.3 d dollar10.2 k date9.;
  x = 1.5; d = 20000; k = 3; output;
run;
JOB
printf 'proc zund data=d.fm;\n  put d= k=;\nrun;\n' >"$dir/read.job"
"$qk" job --library d="$lib" "$dir/formats.job" >/dev/null 2>&1 || fail "making d.fm"
# A width alone (8.3) is the plain fixed-point format, in qk print as in PUT.
expect 0 'x=1.500 d=$20,000.00 k=04JAN1960' print --library d="$lib" d.fm
sqlite3 "$db" "ALTER TABLE fm DROP COLUMN x"
expect 0 'd=$20,000.00 k=04JAN1960' print --library d="$lib" d.fm
holds 'd=$20,000.00 k=04JAN1960' "$("$qk" job --library d="$lib" "$dir/read.job" 2>&1)" "a step after DROP COLUMN"
sqlite3 "$db" "CREATE TABLE fm2 AS SELECT k, d FROM fm; DROP TABLE fm; ALTER TABLE fm2 RENAME TO fm;"
expect 0 'k=04JAN1960 d=$20,000.00' print --library d="$lib" d.fm
holds 'd=$20,000.00 k=04JAN1960' "$("$qk" job --library d="$lib" "$dir/read.job" 2>&1)" "a step over the table made again"

# Views: listed, read, never replaced.
sqlite3 "$db" "CREATE VIEW twice AS SELECT k, d * 2 AS dd FROM fm"
holds "View TWICE" "$("$qk" lib --library d="$lib" d 2>&1)" "qk lib"
expect 0 'k=04JAN1960 dd=40000' print --library d="$lib" d.twice
printf 'proc zund data=d.twice;\n  put dd=;\nrun;\n' >"$dir/view.job"
holds 'dd=40000' "$("$qk" job --library d="$lib" "$dir/view.job" 2>&1)" "DATA= of a view"
printf 'proc zund out=d.twice;\n  y = 1;\nrun;\n' >"$dir/onto.job"
got=$("$qk" job --library d="$lib" "$dir/onto.job" 2>&1)
rc=$?
[ $rc = 1 ] || fail "OUT= onto a view: exit $rc"
holds "ERROR: The library holds a view of that name, which an output data set does not replace.
ERROR: The OUT= data set d.twice could not be opened." "$got" "OUT= onto a view"
[ "$(sqlite3 "$db" "SELECT type, (SELECT dd FROM twice) FROM sqlite_master WHERE name = 'twice'")" = "view|40000.0" ] ||
  fail "the view after an OUT= onto it"
printf "proc zund;\n  array m[2] / nosymbols (1 2);\n  rc = write_array('d.twice', m);\nrun;\n" >"$dir/array.job"
holds "ERROR: The library holds a view of that name, which an output data set does not replace.
ERROR: The data set d.twice could not be opened by WRITE_ARRAY. [166/622]" "$("$qk" job --library d="$lib" "$dir/array.job" 2>&1)" "WRITE_ARRAY onto a view"
[ "$(sqlite3 "$db" "SELECT type FROM sqlite_master WHERE name = 'twice'")" = "view" ] || fail "the view after a WRITE_ARRAY onto it"

# A column a view computes is named with the view.
sqlite3 "$db" "CREATE TABLE names (id INTEGER PRIMARY KEY, n TEXT); INSERT INTO names VALUES (1, 'ann');
  CREATE VIEW tagged AS SELECT id, n || '!' AS x FROM names;"
expect 1 "ERROR: A value of column x of data set tagged in library $real is not a number (row 1)." print --library d="$lib" d.tagged

# A view whose table sqlite3 dropped is there (qk lib lists it) and cannot
# be read: qk print and DATA= say so with SQLite's reason.
sqlite3 "$db" "CREATE TABLE gone (x DOUBLE); CREATE VIEW stale AS SELECT x FROM gone; DROP TABLE gone;"
expect 1 "ERROR: The view stale in library $real cannot be read: no such table: main.gone." print --library d="$lib" d.stale
printf 'proc zund data=d.stale;\n  put x=;\nrun;\n' >"$dir/stale.job"
holds "ERROR: The view stale in library $real cannot be read: no such table: main.gone.
ERROR: The DATA= data set d.stale could not be opened." "$("$qk" job --library d="$lib" "$dir/stale.job" 2>&1)" "DATA= of a stale view"
expect 1 "ERROR: Data set d.nosuch does not exist." print --library d="$lib" d.nosuch

# A negative zero as other tools read it.
printf 'proc zund out=d.zeros;\n  x = 0; a = round(-0.4); b = -x; c = 0;\n  output;\nrun;\n' >"$dir/zeros.job"
"$qk" job --library d="$lib" "$dir/zeros.job" >/dev/null 2>&1 || fail "writing d.zeros"
[ "$(sqlite3 "$db" "SELECT typeof(a), typeof(b), quote(a), quote(b) FROM zeros; SELECT count(*) FROM zeros WHERE b < 1 AND a = 0")" = "real|real|0.0|0.0
1" ] || fail "negative zeros in sqlite3: $(sqlite3 "$db" "SELECT quote(a), quote(b) FROM zeros")"
[ "$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT a, b, c FROM zeros").fetchone())' "$db")" = "(0.0, 0.0, 0.0)" ] ||
  fail "negative zeros in Python"
expect 0 "x=0 a=0 b=0 c=0" print --library d="$lib" d.zeros

[ "$fails" = 0 ] && echo "data-set values and row messages: all cases passed"
exit $((fails > 0))
