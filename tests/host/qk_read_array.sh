#!/usr/bin/env bash
# qk run --data and READ_ARRAY: data sets made with the sqlite3 tool in the
# library's own storage (DOUBLE and CHAR(n) columns, missing values as the
# texts ".A", "._") and plain REAL and INTEGER columns (NULL is "."), read
# whole and by named columns, on several threads and runs (the second run
# rewinds the rows), and the failures: a data set with
# no rows, one not registered, a character column among all columns, a
# column that is not there, a column name given at run time that is not a
# name, data sets --data names that cannot be read (an error naming each,
# exit 1) and --data values that are no names (usage errors).
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
mkdir "$dir/lib"

check() { # what expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    diff <(echo "$2") <(echo "$3") | head -20
    fails=$((fails + 1))
  fi
}

sqlite3 "$dir/lib/qklibrary.sqlite" "
create table one (x DOUBLE);
insert into one values (1.5), (-2.25), ('.A'), ('._'), (1e-300), (0.1);
create table nums (a DOUBLE, b DOUBLE, c DOUBLE);
insert into nums values (1, 2, 3), (4, 5, 6);
create table mixed (id DOUBLE, name CHAR(8), w DOUBLE, h DOUBLE);
insert into mixed values (1, 'first', 10.5, 20), (2, 'second', '.', 30);
create table empty (x DOUBLE);
create table tool (n INTEGER, r REAL);
insert into tool values (1, 0.5), (NULL, -3);" || { echo "sqlite3 failed"; exit 1; }

cat >"$dir/read.qk" <<'PROGRAM'
array v[1] _temporary_;
array m[1,1] _temporary_;
rc = read_array('d.one', v);
n = dim(v, 1);
put rc= n= v[1]= v[2]= v[3]= v[4]= v[5]= v[6]=;
rc = read_array('D.NUMS', m);
n1 = dim(m, 1); n2 = dim(m, 2);
put rc= n1= n2= m[1,1]= m[1,3]= m[2,1]= m[2,3]=;
rc = read_array('D.mixed', m, 'H', 'w', 'Id');
n1 = dim(m, 1); n2 = dim(m, 2);
put rc= n1= n2= m[1,1]= m[1,2]= m[1,3]=;
put m[2,1]= m[2,2]= m[2,3]=;
col = 'h';
rc = read_array('D.mixed', v, col);
put rc= v[1]= v[2]=;
rc = read_array('D.tool', m);
put rc= m[1,1]= m[1,2]= m[2,1]= m[2,2]=;
PROGRAM
out=$("$qk" run --library D="$dir/lib" --data D.one --data d.nums --data D.MIXED --data D.tool "$dir/read.qk" 2>&1)
check "values" "rc=0 n=6 v[1]=1.5 v[2]=-2.25 v[3]=A v[4]=_ v[5]=1E-300 v[6]=0.1
rc=0 n1=2 n2=3 m[1, 1]=1 m[1, 3]=3 m[2, 1]=4 m[2, 3]=6
rc=0 n1=2 n2=3 m[1, 1]=20 m[1, 2]=10.5 m[1, 3]=1
m[2, 1]=30 m[2, 2]=. m[2, 3]=2
rc=0 v[1]=20 v[2]=30
rc=0 m[1, 1]=1 m[1, 2]=0.5 m[2, 1]=. m[2, 2]=-3 0" "$out $?"

# Every thread reads its own handle, twice (the second run rewinds).
cat >"$dir/threads.qk" <<'PROGRAM'
array v[1] _temporary_;
rc = read_array('D.nums', v, 'b');
s = v[1] + v[2];
put rc= s=;
PROGRAM
out=$("$qk" run --library D="$dir/lib" --data D.nums --threads 4 --runs 2 "$dir/threads.qk" 2>&1)
check "threads" "$(for i in 1 2 3 4 5 6 7 8; do echo 'rc=0 s=7'; done) 0" "$out $?"

cat >"$dir/fail.qk" <<'PROGRAM'
array v[1] _temporary_ (9);
array m[1,1] _temporary_;
r1 = read_array('D.empty', v);
r2 = read_array('D.other', v);
r3 = read_array('D.mixed', m);
r4 = read_array('D.mixed', m, 'w', 'depth');
bad = 'A B';
r5 = read_array('D.mixed', v, bad);
put r1= r2= r3= r4= r5=;
PROGRAM
out=$("$qk" run --library D="$dir/lib" --data D.empty --data D.mixed "$dir/fail.qk" 2>&1 | grep -v '^ ')
check "failures" 'ERROR: No records to read in data set "D.empty" in function READ_ARRAY.
ERROR: Error reported in function '"'READ_ARRAY'"' in statement number 1 at line 3 column 1.
ERROR: Unable to read data set "D.other" for array "v" in function READ_ARRAY.
ERROR: Error reported in function '"'READ_ARRAY'"' in statement number 2 at line 4 column 1.
ERROR: Function READ_ARRAY requires all columns in data set "D.mixed" be numeric.
ERROR: Error reported in function '"'READ_ARRAY'"' in statement number 3 at line 5 column 1.
ERROR: Unable to find numeric column "depth" in data set "D.mixed" in function READ_ARRAY.
ERROR: Error reported in function '"'READ_ARRAY'"' in statement number 4 at line 6 column 1.
ERROR: Invalid column name "A B" in function READ_ARRAY.
ERROR: Error reported in function '"'READ_ARRAY'"' in statement number 6 at line 8 column 1.
r1=1 r2=1 r3=1 r4=1 r5=1
NOTE: Missing values were generated as a result of performing an operation on missing values or of a run-time error.' "$out"
code=$("$qk" run --library D="$dir/lib" --data D.empty --data D.mixed "$dir/fail.qk" >/dev/null 2>&1; echo $?)
check "failures exit" "2" "$code"

# A row that cannot be read (a text in a numeric column, on each thread):
# the row is named once, then READ_ARRAY says that the data set could not
# be read, never that it holds no records.
sqlite3 "$dir/lib/qklibrary.sqlite" "create table spoilt (id INTEGER PRIMARY KEY, x NUMERIC);
insert into spoilt values (1, 1.5), (2, 2.5), (3, 'three'), (4, 4);"
cat >"$dir/spoilt.qk" <<'PROGRAM'
array v[1] _temporary_;
rc = read_array('D.spoilt', v, 'x');
n = dim(v);
put rc= n=;
PROGRAM
out=$("$qk" run --library D="$dir/lib" --data D.spoilt --threads 2 "$dir/spoilt.qk" 2>/dev/null)
check "a row that cannot be read: output" "rc=1 n=3
rc=1 n=3" "$out"
# Each thread's messages, counted: the threads' logs may come in any order.
out=$("$qk" run --library D="$dir/lib" --data D.spoilt --threads 2 "$dir/spoilt.qk" 2>&1 >/dev/null |
  grep '^ERROR' | LC_ALL=C sort | uniq -c | sed 's/^ *//')
check "a row that cannot be read: messages" "2 ERROR: A value of column x of data set spoilt in library $dir/lib is not a number (row 3, key id=3).
2 ERROR: Error reported in function 'READ_ARRAY' in statement number 1 at line 2 column 1.
2 ERROR: Unable to read data set \"D.spoilt\" for array \"v\" in function READ_ARRAY." "$out"

# A data set --data names that cannot be read: an error naming it and why
# (where the data connection gave the reason, its line comes first), exit 1,
# nothing runs; no usage text.
sqlite3 "$dir/lib/qklibrary.sqlite" "create table blobs (x TEXT); insert into blobs values (printf('%.40000c', 'a'));"
while IFS='|' read -r what data want; do
  out=$("$qk" run --library D="$dir/lib" --data "$data" "$dir/threads.qk" 2>&1)
  code=$?
  want=${want//DIR/$dir/lib}
  check "$what" "$(printf '%b' "$want") 1" "$out $code"
done <<'CASES'
absent data set|D.absent|ERROR: The data set D.absent given to --data cannot be read: it does not exist.
absent in WORK|absent|ERROR: The data set absent given to --data cannot be read: it does not exist.
library not assigned|Q.one|ERROR: The data set Q.one given to --data cannot be read: library Q is not assigned.
value too long to keep|D.blobs|ERROR: Column x of data set blobs in library DIR holds a value longer than 32767 bytes.\nERROR: The data set D.blobs given to --data cannot be read.
CASES
out=$("$qk" run --data 'D.a b' "$dir/threads.qk" 2>&1 | head -1)
code=$("$qk" run --data 'D.a b' "$dir/threads.qk" >/dev/null 2>&1; echo $?)
check "bad name" "qk: run: --data takes LIB.DS or DS (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with a digit nor with sqlite_), not 'D.a b' 64" "$out $code"
code=$("$qk" run --library D="$dir/lib" --data "$dir/threads.qk" >/dev/null 2>&1; echo $?)
check "missing value" "64" "$code"

if [ $fails -gt 0 ]; then
  echo "$fails case(s) failed"
  exit 1
fi
echo "all cases passed"
