#!/usr/bin/env bash
# qk print and --library: a data set written with the sqlite3 tool in the
# library's own layout (and the REAL and INTEGER columns of any table)
# prints a line per row in write order; libraries and
# data sets that cannot be read end with a message and status 1, malformed
# options and names with status 64.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

mkdir "$dir/lib" "$dir/bad" "$dir/empty"
sqlite3 "$dir/lib/qklibrary.sqlite" "
  CREATE TABLE NUMS (NAME CHAR(8), X DOUBLE, D DOUBLE);
  INSERT INTO NUMS VALUES ('zeta', 1.5, 3);
  INSERT INTO NUMS VALUES ('alpha', '.A', 1e-120);
  INSERT INTO NUMS VALUES ('', NULL, 2.25);
  INSERT INTO NUMS VALUES ('under', '._', x'8000000000000000');
  CREATE TABLE \"qk\$columns\" (dataset TEXT COLLATE NOCASE, position INTEGER, name TEXT, label TEXT, format TEXT);
  INSERT INTO \"qk\$columns\" VALUES ('NUMS', 3, 'D', '', 'F6.2');
  CREATE TABLE TOOL (N INTEGER, R REAL, I INT);
  INSERT INTO TOOL VALUES (3, 0.5, -7);
  INSERT INTO TOOL VALUES (NULL, 1e300, 0);
  CREATE TABLE FOREIGN_T (A BLOB);
  INSERT INTO FOREIGN_T VALUES (x'00');
  CREATE TABLE WRONG (X DOUBLE, S CHAR(2));
  INSERT INTO WRONG VALUES (1, 'ab');
  INSERT INTO WRONG VALUES ('four', 'cd');
  CREATE TABLE WIDE (S CHAR(2));
  INSERT INTO WIDE VALUES ('abc');
  CREATE TABLE ZEROS (NAME CHAR(8), X DOUBLE);
  INSERT INTO ZEROS VALUES (x'41004142', 7);"
echo "not a database at all, only text long enough to look like a header" >"$dir/bad/qklibrary.sqlite"

expect 0 "NAME=zeta X=1.5 D=3.00
NAME=alpha X=A D=0.00
NAME= X=. D=2.25
NAME=under X=_ D=0.00" print --library mylib="$dir/lib" mylib.nums
# Librefs and data-set names are not case-sensitive; several --library.
expect 0 "NAME=zeta X=1.5 D=3.00
NAME=alpha X=A D=0.00
NAME= X=. D=2.25
NAME=under X=_ D=0.00" print --library other="$dir/empty" --library MyLib="$dir/lib/" MYLIB.Nums
expect 1 "ERROR: Data set mylib.absent does not exist." print --library mylib="$dir/lib" mylib.absent
expect 1 "ERROR: Data set e.nums does not exist." print --library e="$dir/empty" e.nums
expect 1 "ERROR: Library nolib is not assigned." print nolib.nums
# The numeric columns of a table made with the sqlite3 tool read as numbers.
expect 0 "N=3 R=0.5 I=-7
N=. R=1E300 I=0" print --library mylib="$dir/lib" mylib.tool
# A column of another type is read by its type affinity (BLOB: numeric);
# a value that is no number is refused.
expect 1 "ERROR: A value of column A of data set FOREIGN_T in library $(cd "$dir/lib" && pwd -P) is not a number (row 1)." \
  print --library mylib="$dir/lib" mylib.foreign_t
# A value its column cannot hold ends the listing at its row, naming the
# column, its data set, the library and the row (its number, its key where
# the table has one: tests/host/qk_dataset_values.sh).
expect 1 "X=1 S=ab
ERROR: A value of column X of data set WRONG in library $(cd "$dir/lib" && pwd -P) is not a number this library wrote (row 2)." \
  print --library mylib="$dir/lib" mylib.wrong
expect 1 "ERROR: A value of column S of data set WIDE in library $(cd "$dir/lib" && pwd -P) is longer than its column (row 1)." \
  print --library mylib="$dir/lib" mylib.wide
expect 1 "ERROR: The library file $(cd "$dir/bad" && pwd -P)/qklibrary.sqlite is not a database this library can read." \
  print --library bad="$dir/bad" bad.nums
expect 1 "qk: --library mylib=$dir/absent: the folder does not exist or is not a folder" \
  print --library mylib="$dir/absent" mylib.nums
# A libref the kernel would refuse is a usage error of the option (64).
out=$(timeout 60 "$qk" run --library toolonglib="$dir/lib" /dev/null 2>&1); rc=$?
[ "$rc" = 64 ] && [ "$(printf '%s\n' "$out" | head -1)" = "qk: --library toolonglib=$dir/lib: a libref is 1 to 8 letters, digits or underscores, not starting with a digit, and not WORK" ] ||
  { echo "FAIL: run --library toolonglib= -> $rc: $out"; fails=$((fails + 1)); }
# A zero byte inside a text value is printed as it is; the row goes on after it.
out=$(timeout 60 "$qk" print --library mylib="$dir/lib" mylib.zeros 2>&1 | od -An -c | tr -s ' \n' ' ')
[[ "$out" == *"N A M E = A \\0 A B X = 7 \\n"* ]] ||
  { echo "FAIL: a zero byte in a text value: $out"; fails=$((fails + 1)); }
usage="Try 'qk print --help' for more information."
expect 64 "qk: print: 'a.b.c' is not LIB.DS (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with sqlite_)
$usage" print a.b.c
expect 64 "qk: print: 'lib.$(printf 'm%.0s' {1..33})' is not LIB.DS (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with sqlite_)
$usage" print "lib.$(printf 'm%.0s' {1..33})"
expect 64 "qk: print: 'lib.x\"y' is not LIB.DS (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with sqlite_)
$usage" print 'lib.x"y'
expect 64 "qk: print: --library takes REF=DIR, not 'nodir'
$usage" print --library nodir lib.x
expect 64 "qk: print needs a LIB.DS
$usage" print
expect 64 "qk: --library work=$dir/lib: a libref is 1 to 8 letters, digits or underscores, not starting with a digit, and not WORK
$usage" print --library work="$dir/lib" work.nums
expect 0 "" check --library mylib="$dir/lib" /dev/null

if [ $fails -gt 0 ]; then
  echo "$fails case(s) failed"
  exit 1
fi
echo "all cases passed"
